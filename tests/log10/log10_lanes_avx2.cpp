// The logarithm's lane form compiled as the x86-64-v3 kernel compiles it
// (AVX2 and FMA enabled, fused steps still not contracted), for the
// exhaustive test to compare with the baseline build.
#include <cstddef>
#include <cstdint>

#include "log10/log10_lanes_avx2.h"

namespace {
#include "compressor/log10_rounded.h"
}  // namespace

void log10LanesAvx2(const float* in, float* out, size_t count) {
    typedef float Pair __attribute__((vector_size(16)));
    for (size_t i = 0; i + 1 < count; i += 2) {
        Pair x = {};
        x[0] = in[i];
        x[1] = in[i + 1];
        const Pair y = log10RoundedLanes(x);
        out[i] = y[0];
        out[i + 1] = y[1];
    }
}
