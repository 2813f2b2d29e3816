// The linked gain computer takes the logarithm of the louder envelope only
// and gives its reduction to both channels. That equals the larger of the two
// channels' reductions only if the level in decibels, 20 * log10(envelope)
// in single precision as the C library computes it, never falls while the
// envelope rises. The library does not promise this (its log10f is not
// correctly rounded), so every float above the silence floor is checked
// here, in the processing floating-point mode, against the library this
// binary runs with. About 1.2e9 calls: seconds natively, minutes under qemu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "framework/denormal_guard.h"
#include "support/float_bits.h"

namespace {

using testbits::bitsOf;
using testbits::fromBits;

constexpr float kSilenceEnvelope = 1e-6f;  // the detector's floor
constexpr float kSilenceDb = -120.0f;      // the level it reads at or below the floor

float levelDb(float envelope) {
    return 20.0f * std::log10(envelope);
}

TEST(LevelInDecibels, NeverFallsAsTheEnvelopeRises) {
    const zor::DenormalGuard processingMode;
    const uint32_t first = bitsOf(kSilenceEnvelope) + 1;
    const uint32_t last = bitsOf(std::numeric_limits<float>::infinity());
    // Just above the floor the level must not read below the silence level
    // either, or a quieter channel at the floor would win.
    float previous = kSilenceDb;
    uint32_t falls = 0;
    for (uint32_t bits = first; bits <= last; ++bits) {
        const float level = levelDb(fromBits(bits));
        if (!(level >= previous)) {
            if (++falls <= 5) {
                ADD_FAILURE() << "20 log10(" << std::hexfloat << fromBits(bits) << ") = " << level
                              << " is below " << previous << " at the float before";
            }
        }
        previous = level;
    }
    EXPECT_EQ(falls, 0u);
    EXPECT_EQ(previous, std::numeric_limits<float>::infinity());
}

}  // namespace
