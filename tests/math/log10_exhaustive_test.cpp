// TarnComp's log10 against the exact logarithm on every positive finite
// float (about 2.1e9 of them). The reference is log10l in x87 extended
// precision rounded to float, which equals the correctly rounded result on
// every float (the C libraries whose log10f is correctly rounded agree with
// it). Checked: the scalar form and the lane form as the baseline build
// compiles them, and the lane form as the AVX2/FMA kernel compiles it where
// the processor can run that. x86-64 only (long double is the
// 64-bit-mantissa x87 format there).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "compressor/log10_rounded.h"
#include "math/exhaustive.h"
#include "math/lanes_avx2.h"

static_assert(LDBL_MANT_DIG == 64, "the reference needs x87 extended precision");

namespace {

using exhaustive::bitsOf;
using exhaustive::floatOf;

float exactLog10(float x) {
    return static_cast<float>(log10l(static_cast<long double>(x)));
}

TEST(RoundedLog10, EveryPositiveFiniteFloatIsCorrectlyRounded) {
    const bool withAvx2 = exhaustive::processorHasAvx2Fma();
    exhaustive::Mismatches mismatches;
    // From the smallest subnormal to the largest finite float.
    exhaustive::inSlices(1, 0x7f800000u, [&](uint32_t first, uint32_t stop) {
        std::vector<float> inputs, expected, avx2(stop - first);
        for (uint32_t bits = first; bits < stop; ++bits) {
            inputs.push_back(floatOf(bits));
            expected.push_back(exactLog10(inputs.back()));
        }
        const size_t even = inputs.size() & ~size_t{1};
        if (withAvx2) log10LanesAvx2(inputs.data(), avx2.data(), even);
        typedef float Pair __attribute__((vector_size(8)));
        for (size_t i = 0; i < inputs.size(); ++i) {
            const float scalar = log10Rounded(inputs[i]);
            if (bitsOf(scalar) != bitsOf(expected[i])) {
                mismatches.add("log10Rounded", inputs[i], scalar, expected[i]);
            }
        }
        for (size_t i = 0; i < even; i += 2) {
            const Pair lanes = log10RoundedLanes(Pair{inputs[i], inputs[i + 1]});
            for (size_t lane = 0; lane < 2; ++lane) {
                if (bitsOf(lanes[lane]) != bitsOf(expected[i + lane])) {
                    mismatches.add("log10RoundedLanes", inputs[i + lane], lanes[lane],
                                   expected[i + lane]);
                }
                if (withAvx2 && bitsOf(avx2[i + lane]) != bitsOf(expected[i + lane])) {
                    mismatches.add("AVX2 log10RoundedLanes", inputs[i + lane], avx2[i + lane],
                                   expected[i + lane]);
                }
            }
        }
    });
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.firstFew();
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
