// A 64-slot ring used to delay a signal by a fixed number of frames (at
// most 63). The core aligns its output with it, and the block processor
// delays its dry path with it. Plain value type: no allocation, no pointers.
// Read at one delay only, the ring means no more than its last `delay`
// samples and where the next one goes; the signal kernels keep those
// samples at its front (see readDelayed in kernels/kernel_impl.h).
#pragma once

#include <cstdint>

namespace tarn {

struct LatencyDelay {
    float buffer[64] = {};
    int32_t writePos = 0;  // slot the next sample goes to, 0..63

    // Writes x and returns the sample written `delay` calls earlier
    // (delay 0 returns x itself).
    float process(float x, int32_t delay) {
        buffer[writePos] = x;
        const float out = buffer[(writePos - delay) & 63];
        writePos = (writePos + 1) & 63;
        return out;
    }

    void reset() { *this = LatencyDelay{}; }
};

}  // namespace tarn
