// The deterministic stereo test signal of the cross-target comparison.
//
// Built from integer noise and a recursive oscillator using only IEEE
// single-precision additions and multiplications, never the maths library,
// so every target produces the same input samples bit for bit. The sections
// make the compressor work: quiet tones, loud tones with a DC offset,
// decaying noise bursts, exact silence, denormal-level noise, and a slow
// level ramp with strong side content for mid/side. 48 kHz, any length
// (the sections repeat every kTestSignalPeriodFrames).
#pragma once

#include <cstdint>
#include <vector>

namespace golden {

constexpr int32_t kTestSignalRateHz = 48000;
constexpr int64_t kTestSignalPeriodFrames = 4 * kTestSignalRateHz;

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

StereoSignal makeTestSignal(int64_t frames);

}  // namespace golden
