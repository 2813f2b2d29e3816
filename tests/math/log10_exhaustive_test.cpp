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
#include <limits>

#include "compressor/log10_rounded.h"
#include "math/exhaustive.h"
#include "math/lanes_avx2.h"

static_assert(LDBL_MANT_DIG == 64, "the reference needs x87 extended precision");

namespace {

using exhaustive::bitsOf;
using exhaustive::fromBits;

float exactLog10(float x) {
    return static_cast<float>(log10l(static_cast<long double>(x)));
}

TEST(RoundedLog10, EveryPositiveFiniteFloatIsCorrectlyRounded) {
    const exhaustive::Forms forms = {"log10Rounded", [](float x) { return log10Rounded(x); },
                                     [](exhaustive::Pair x) { return log10RoundedLanes(x); },
                                     log10LanesAvx2};
    exhaustive::Mismatches mismatches;
    // From the smallest subnormal to the largest finite float.
    exhaustive::checkEveryInput(1, 0x7f800000u, exactLog10, forms, mismatches);
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.firstFew();
}

// Zero, negative numbers, infinities and NaN: what the C library gives.
TEST(RoundedLog10, InputsOutsideTheDomainGiveWhatTheCLibraryGives) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float x : {0.0f, -0.0f, -1e-30f, -1.0f, -inf, inf, nan, -nan,
                          fromBits(0x7fa00000u) /* signalling */}) {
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
