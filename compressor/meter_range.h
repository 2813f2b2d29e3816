// The most gain reduction the compressor applies, in dB: the gain computer
// limits to it, and the gain-reduction meter spans it (the parameter's
// range, the signal path's reading and the window's bar).
#pragma once

namespace tarn {

constexpr float kMaxGainReductionDb = 30.0f;

}  // namespace tarn
