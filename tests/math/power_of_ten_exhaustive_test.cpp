// TarnComp's power of ten against the C library's powf(10, y) on every
// float y of the gain computer's range, -1.5 <= y < 0 (about 1.07e9):
// the scalar form and the lane form of the baseline build, and the lane
// form of the AVX2/FMA kernel's build where the processor can run it.
// The library's results are the reference the golden renders were made
// with; this shows that taking the power inline changes none of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "compressor/power_of_ten.h"
#include "math/exhaustive.h"
#include "math/lanes_avx2.h"

namespace {

using exhaustive::bitsOf;

float libraryPowerOfTen(float y) {
    return powf(10.0f, y);
}

TEST(PowerOfTen, EveryGainComputerInputGivesTheCLibrarysPowf) {
    const exhaustive::Forms forms = {"powerOfTen", [](float y) { return powerOfTen(y); },
                                     [](exhaustive::Pair y) { return powerOfTenLanes(y); },
                                     powerOfTenLanesAvx2};
    exhaustive::Mismatches mismatches;
    // Negative floats from the smallest subnormal (0x80000001) to -1.5.
    exhaustive::checkEveryInput(0x80000001u, bitsOf(-1.5f) + 1, libraryPowerOfTen, forms,
                                mismatches);
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.firstFew();
}

// Outside the range the library itself answers.
TEST(PowerOfTen, OutsideTheRangeTheCLibraryAnswers) {
    for (const float y : {0.0f, -0.0f, -1.5000001f, -2.0f, 0.5f, 3.0f, -45.0f, 38.0f}) {
        EXPECT_EQ(bitsOf(powerOfTen(y)), bitsOf(powf(10.0f, y))) << y;
    }
}

}  // namespace
