// TarnComp's power of ten on every target. It equals the C library's
// powf(10, y) on the gain computer's whole range, which is proven natively
// on every input (math/power_of_ten_exhaustive_test.cpp); here each target,
// kernel build and processor model shows that it computes the same bits,
// through a fingerprint over four million inputs spread over that range,
// pinned from the proven build.
#include "compressor/power_of_ten.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "framework/denormal_guard.h"
#include "support/float_bits.h"

namespace {

using testbits::bitsOf;
using testbits::fromBits;

typedef float Pair __attribute__((vector_size(8)));

struct Fingerprints {
    uint64_t scalar = 0xcbf29ce484222325u;  // FNV-1a over the results' bits
    uint64_t lanes = 0xcbf29ce484222325u;
};

void add(uint64_t& hash, float value) {
    hash ^= bitsOf(value);
    hash *= 0x100000001b3u;
}

// Every 257th negative float from the smallest subnormal to -1.5.
Fingerprints fingerprintsOfTheRange() {
    Fingerprints f;
    const uint32_t last = bitsOf(-1.5f);
    for (uint32_t bits = 0x80000001u; bits + 257 <= last; bits += 2 * 257) {
        const Pair pair = {fromBits(bits), fromBits(bits + 257)};
        const Pair both = powerOfTenLanes(pair);
        add(f.scalar, powerOfTen(pair[0]));
        add(f.scalar, powerOfTen(pair[1]));
        add(f.lanes, both[0]);
        add(f.lanes, both[1]);
    }
    return f;
}

// In the processing mode too: flush-to-zero must not move a result.
TEST(PowerOfTen, GivesTheProvenBitsOnThisTarget) {
    constexpr uint64_t kProven = 0x821ad0453cfeec13u;
    const Fingerprints plain = fingerprintsOfTheRange();
    EXPECT_EQ(plain.scalar, kProven) << std::hex << plain.scalar;
    EXPECT_EQ(plain.lanes, kProven) << std::hex << plain.lanes;
    const zor::DenormalGuard processingMode;
    const Fingerprints flushing = fingerprintsOfTheRange();
    EXPECT_EQ(flushing.scalar, kProven) << std::hex << flushing.scalar;
    EXPECT_EQ(flushing.lanes, kProven) << std::hex << flushing.lanes;
}

}  // namespace
