// TarnComp's own log10 on every target. Its correct rounding is proven
// natively on every float (math/log10_exhaustive_test.cpp); here each
// target, kernel build and processor model shows that it computes the same
// bits: a fingerprint over two million floats spread over the whole range,
// pinned from the proven build.
#include "compressor/log10_rounded.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "framework/denormal_guard.h"
#include "support/float_bits.h"

namespace {

using testbits::bitsOf;
using testbits::fromBits;

typedef float Pair __attribute__((vector_size(8)));

// FNV-1a over the results' bits.
struct Fingerprint {
    uint64_t hash = 0xcbf29ce484222325u;
    void add(float value) {
        hash ^= bitsOf(value);
        hash *= 0x100000001b3u;
    }
};

struct Fingerprints {
    Fingerprint scalar;
    Fingerprint lanes;
};

// Every 1021st float from the smallest subnormal to the largest finite
// one, in the scalar and in the lane form.
Fingerprints fingerprintsOfTheRange() {
    Fingerprints f;
    for (uint32_t bits = 1; bits < 0x7f800000u - 1021; bits += 2 * 1021) {
        const Pair pair = {fromBits(bits), fromBits(bits + 1021)};
        const Pair both = log10RoundedLanes(pair);
        f.scalar.add(log10Rounded(pair[0]));
        f.scalar.add(log10Rounded(pair[1]));
        f.lanes.add(both[0]);
        f.lanes.add(both[1]);
    }
    return f;
}

// In the processing mode too: flush-to-zero must not move a result.
TEST(RoundedLog10, GivesTheProvenBitsOnThisTarget) {
    constexpr uint64_t kProven = 0x9a350509133cc731u;
    const Fingerprints plain = fingerprintsOfTheRange();
    EXPECT_EQ(plain.scalar.hash, kProven) << std::hex << plain.scalar.hash;
    EXPECT_EQ(plain.lanes.hash, kProven) << std::hex << plain.lanes.hash;
    const zor::DenormalGuard processingMode;
    const Fingerprints flushing = fingerprintsOfTheRange();
    EXPECT_EQ(flushing.scalar.hash, kProven) << std::hex << flushing.scalar.hash;
    EXPECT_EQ(flushing.lanes.hash, kProven) << std::hex << flushing.lanes.hash;
}

TEST(RoundedLog10, PowersOfTenAndTheHardestCasesAreExact) {
    float power = 1.0f;
    for (int exponent = 0; exponent <= 10; ++exponent, power *= 10.0f) {
        EXPECT_EQ(log10Rounded(power), static_cast<float>(exponent));
    }
    // Inputs whose logarithm lies closest to a halfway point between floats.
    EXPECT_EQ(bitsOf(log10Rounded(0x1.fddcf4p-98f)), 0xc1e99d23u);
    EXPECT_EQ(bitsOf(log10Rounded(0x1.1727b8p-91f)), 0xc1dad957u);
    EXPECT_EQ(bitsOf(log10Rounded(0x1.5cf1a6p-88f)), 0xc1d2d957u);
}

// The linked gain computer takes one logarithm, of the louder envelope: the
// level in dB must never fall as the envelope rises. Correct rounding
// gives that; shown here on consecutive floats where it is most at risk:
// just above the detector's floor, around 1 (where the method changes
// bins) and around every power of ten in the envelope's range.
TEST(RoundedLog10, LevelNeverFallsAsTheEnvelopeRises) {
    const zor::DenormalGuard processingMode;
    for (const float centre : {1e-6f, 1e-5f, 1e-4f, 1e-3f, 0.01f, 0.1f, 1.0f, 10.0f, 100.0f}) {
        float previous = -HUGE_VALF;
        const uint32_t middle = bitsOf(centre);
        for (uint32_t bits = middle - 100000; bits <= middle + 100000; ++bits) {
            const float level = 20.0f * log10Rounded(fromBits(bits));
            ASSERT_GE(level, previous) << std::hexfloat << fromBits(bits);
            previous = level;
        }
    }
}

}  // namespace
