// TarnComp's log10 against the exact logarithm on every positive finite
// float (about 2.1e9 of them), split over the processor's threads. The
// reference is log10l in x87 extended precision rounded to float, which
// equals the correctly rounded result on every float (it agrees with the C
// libraries whose log10f is correctly rounded). Checked: the scalar form
// and the lane form as the baseline build compiles them, and the lane form
// as the AVX2/FMA kernel compiles it where the processor can run that.
// x86-64 only (long double is the 64-bit-mantissa x87 format there).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compressor/log10_rounded.h"
#include "log10/log10_lanes_avx2.h"

static_assert(LDBL_MANT_DIG == 64, "the reference needs x87 extended precision");

namespace {

uint32_t bitsOf(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

float floatOf(uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

bool processorHasAvx2Fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

struct Mismatches {
    std::mutex lock;
    uint64_t count = 0;
    std::string firstFew;

    void add(const char* form, uint32_t input, float got, float expected) {
        const std::lock_guard<std::mutex> hold(lock);
        if (++count > 8) return;
        std::ostringstream line;
        line << form << " log10(" << std::hexfloat << floatOf(input) << ") = " << got
             << ", correctly rounded " << expected << "\n";
        firstFew += line.str();
    }
};

// Checks the inputs first, first + 1, ..., last - 1 in runs of a few
// thousand, so that the lane forms are called over arrays.
void checkRange(uint32_t first, uint32_t last, bool withAvx2, Mismatches& mismatches) {
    constexpr uint32_t kRun = 4096;
    std::vector<float> inputs(kRun), avx2(kRun);
    typedef float Pair __attribute__((vector_size(8)));
    for (uint32_t start = first; start < last; start += kRun) {
        const uint32_t count = last - start < kRun ? last - start : kRun;
        for (uint32_t i = 0; i < count; ++i) inputs[i] = floatOf(start + i);
        const uint32_t even = count & ~1u;
        if (withAvx2) log10LanesAvx2(inputs.data(), avx2.data(), even);
        for (uint32_t i = 0; i < count; ++i) {
            const float x = inputs[i];
            const float expected = static_cast<float>(log10l(static_cast<long double>(x)));
            const float scalar = log10Rounded(x);
            if (bitsOf(scalar) != bitsOf(expected)) {
                mismatches.add("scalar", start + i, scalar, expected);
            }
            if (i % 2 == 1) {
                Pair pair = {};
                pair[0] = inputs[i - 1];
                pair[1] = x;
                const Pair lanes = log10RoundedLanes(pair);
                const float previous =
                    static_cast<float>(log10l(static_cast<long double>(inputs[i - 1])));
                if (bitsOf(lanes[0]) != bitsOf(previous) || bitsOf(lanes[1]) != bitsOf(expected)) {
                    mismatches.add("lanes", start + i - 1, lanes[0], previous);
                }
                if (withAvx2 && (bitsOf(avx2[i - 1]) != bitsOf(previous) ||
                                 bitsOf(avx2[i]) != bitsOf(expected))) {
                    mismatches.add("avx2 lanes", start + i - 1, avx2[i - 1], previous);
                }
            }
        }
    }
}

TEST(RoundedLog10, EveryPositiveFiniteFloatIsCorrectlyRounded) {
    const bool withAvx2 = processorHasAvx2Fma();
    const uint32_t first = 1;            // the smallest subnormal
    const uint32_t end = 0x7f800000u;    // infinity, not included
    const uint32_t threads = std::max(2u, std::thread::hardware_concurrency());
    // Interleaved slices, so that every thread gets its share of the costly
    // and the cheap ranges.
    constexpr uint32_t kSlice = 1u << 20;
    Mismatches mismatches;
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (uint32_t start = first + t * kSlice; start < end; start += threads * kSlice) {
                const uint32_t stop = end - start < kSlice ? end : start + kSlice;
                checkRange(start, stop, withAvx2, mismatches);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches.count, 0u) << mismatches.firstFew;
    if (!withAvx2) std::printf("note: no AVX2/FMA here, the kernel build's lanes were not run\n");
}

// Zero, negative numbers, infinities and NaN: what the C library gives.
TEST(RoundedLog10, InputsOutsideTheDomainGiveWhatTheCLibraryGives) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float x : {0.0f, -0.0f, -1e-30f, -1.0f, -inf, inf, nan, -nan,
                          floatOf(0x7fa00000u) /* signalling */}) {
        const float expected = std::log10(x);
        const float got = log10Rounded(x);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << std::hexfloat << x;
        } else {
            EXPECT_EQ(bitsOf(got), bitsOf(expected)) << std::hexfloat << x;
        }
    }
}

}  // namespace
