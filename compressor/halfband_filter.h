// 63-tap linear-phase half-band FIR (Kaiser window, beta 8), run as a
// two-phase polyphase filter: only the 32 taps at odd distances from the
// centre are stored, the centre tap is 0.5 and every other even tap is 0.
//
// One instance serves either as a 2x interpolator (upsample) or as a 2x
// decimator (downsample); each direction has its own history. Both add 31
// samples of latency at the doubled rate. Histories are stored twice so that
// every filter sum runs over contiguous memory, newest value first.
// Audio thread only; no allocation.
#pragma once

#include <cstdint>

namespace tarn {

struct HalfbandFilter {
    float coeff[32] = {};         // tap k at distance 2k - 31 from the centre; sum 0.5
    float upHistory[64] = {};     // 32-slot ring, each value at p and p + 32
    int32_t upPos = 0;            // newest slot, 0..31
    float downHistory[126] = {};  // 63-slot ring, each value at p and p + 63
    int32_t downPos = 0;          // newest slot, 0..62

    // Fills coeff. Double-precision design, single-precision taps.
    void design();

    // One host-rate sample in, two doubled-rate samples out (y0 first in time).
    void upsample(float x, float& y0, float& y1);

    // Two doubled-rate samples in (z0 first in time), one host-rate sample out.
    float downsample(float z0, float z1);

    // Clears both histories and positions; keeps the taps.
    void resetHistory();
};

}  // namespace tarn
