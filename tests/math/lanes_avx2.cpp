/*
 * Feeds arrays two floats at a time through the logarithm and power-of-ten lane functions, both
 * entry points sharing one loop.
 */
#include "math/lanes_avx2.h"

#include <cstddef>
#include <cstdint>

#include "compressor/log10_rounded.h"
#include "compressor/power_of_ten.h"

namespace {

typedef float Pair __attribute__((vector_size(16)));

template <typename Function>
void inPairs(const float* in, float* out, size_t count, Function&& lanes) {
    // An odd last input is skipped: a count of 5 leaves out[4] unwritten.
    for (size_t i = 0; i + 1 < count; i += 2) {
        // Of the four lanes the upper two stay zero, and their results are dropped.
        Pair x = {};
        x[0] = in[i];
        x[1] = in[i + 1];
        const Pair y = lanes(x);
        out[i] = y[0];
        out[i + 1] = y[1];
    }
}
}  // namespace

void log10LanesAvx2(const float* in, float* out, size_t count) {
    inPairs(in, out, count, [](Pair x) { return log10RoundedLanes(x); });
}

void powerOfTenLanesAvx2(const float* in, float* out, size_t count) {
    inPairs(in, out, count, [](Pair x) { return powerOfTenLanes(x); });
}
