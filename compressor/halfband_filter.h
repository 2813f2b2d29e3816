// 63-tap linear-phase half-band FIR (Kaiser window, beta 8), run as a
// two-phase polyphase filter: only the 32 taps at odd distances from the
// centre are stored, the centre tap is 0.5 and every other even tap is 0.
//
// One instance serves either as a 2x interpolator or as a 2x decimator; each
// direction has its own history. Both add 31 samples of latency at the
// doubled rate.
//
// The block functions compute several consecutive outputs at once, one per
// vector lane, so the 32-term sums of neighbouring outputs overlap in time
// instead of waiting on each other. Each output is still summed in the same
// order as a lone per-sample call, so blocks of any length, per-sample calls
// and any mix of the two give the same bits.
//
// The histories are linear: the inputs a pass needs from earlier calls sit
// directly in front of the new ones, oldest first, so every window of a sum
// is one contiguous run. New inputs are appended behind them; when a pass
// would run past the end, the remembered inputs move back to the front once.
// Audio thread only; no allocation.
#pragma once

#include <cstdint>

namespace tarn {

// Instruction sets the block functions are built for.
enum class HalfbandKernel : int32_t {
    Baseline,  // what every processor of the target runs
    Avx,       // x86-64 with AVX
};

struct HalfbandFilter {
    // Host-rate samples one pass over a history can take; longer blocks run
    // in several passes.
    static constexpr int32_t kPassLength = 64;
    // Earlier inputs each output needs: 31 for the interpolator and for the
    // decimator's even phase (the taps), 16 for its odd phase (the centre).
    static constexpr int32_t kTapSpan = 31;
    static constexpr int32_t kCentreSpan = 16;

    // Lanes of the widest vectors the block functions use.
    static constexpr int32_t kMaxLanes = 8;

    float coeff[32] = {};  // tap k at distance 2k - 31 from the centre; sum 0.5
    // coeff[k] repeated in every lane: the block functions load their tap
    // vectors from here instead of building them on every call, which for
    // short blocks cost about as much as the sums.
    float laneTaps[32][kMaxLanes] = {};
    // Interpolator inputs, oldest first; the 31 remembered ones start at upStart.
    float upHistory[kTapSpan + kPassLength] = {};
    int32_t upStart = 0;
    // Decimator inputs split by phase: z0 values (met by the taps) and z1
    // values (met by the centre tap), oldest first. The remembered ones start
    // at downStart in both.
    float downEven[kTapSpan + kPassLength] = {};
    float downOdd[kCentreSpan + kPassLength] = {};
    int32_t downStart = 0;

    // Fills coeff and laneTaps. Double-precision design, single-precision taps.
    void design();

    // Takes over the taps (coeff and laneTaps) of an already designed filter.
    void copyTaps(const HalfbandFilter& designed);

    // One host-rate sample in, two doubled-rate samples out (y0 first in time).
    void upsample(float x, float& y0, float& y1);

    // Two doubled-rate samples in (z0 first in time), one host-rate sample out.
    float downsample(float z0, float z1);

    // n host-rate samples in, 2n doubled-rate samples out: out[2i] and
    // out[2i + 1] are the y0 and y1 of in[i]. in and out must not overlap.
    void upsampleBlock(const float* in, float* out, int32_t n);

    // 2n doubled-rate samples in (z0, z1 pairs), n host-rate samples out.
    // in and out must not overlap.
    void downsampleBlock(const float* in, float* out, int32_t n);

    // Clears both histories; keeps the taps.
    void resetHistory();
};

}  // namespace tarn
