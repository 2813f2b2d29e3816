// TarnComp's power of ten against the C library's powf(10, y) on every
// float y of the gain computer's range, -1.5 <= y < 0 (about 1.07e9):
// the scalar form and the lane form of the baseline build, and the lane
// form of the AVX2/FMA kernel's build where the processor can run it.
// The library's results are the reference the golden renders were made
// with; this shows that taking the power inline changes none of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "compressor/power_of_ten.h"
#include "math/exhaustive.h"
#include "math/lanes_avx2.h"

namespace {

using exhaustive::bitsOf;
using exhaustive::floatOf;

TEST(PowerOfTen, EveryGainComputerInputGivesTheCLibrarysPowf) {
    const bool withAvx2 = exhaustive::processorHasAvx2Fma();
    exhaustive::Mismatches mismatches;
    // Negative floats from the smallest subnormal (0x80000001) to -1.5.
    exhaustive::inSlices(0x80000001u, bitsOf(-1.5f) + 1, [&](uint32_t first, uint32_t stop) {
        std::vector<float> inputs, expected, avx2(stop - first);
        for (uint32_t bits = first; bits < stop; ++bits) {
            inputs.push_back(floatOf(bits));
            expected.push_back(powf(10.0f, inputs.back()));
        }
        const size_t even = inputs.size() & ~size_t{1};
        if (withAvx2) powerOfTenLanesAvx2(inputs.data(), avx2.data(), even);
        typedef float Pair __attribute__((vector_size(8)));
        for (size_t i = 0; i < inputs.size(); ++i) {
            const float scalar = powerOfTen(inputs[i]);
            if (bitsOf(scalar) != bitsOf(expected[i])) {
                mismatches.add("powerOfTen", inputs[i], scalar, expected[i]);
            }
        }
        for (size_t i = 0; i < even; i += 2) {
            const Pair lanes = powerOfTenLanes(Pair{inputs[i], inputs[i + 1]});
            for (size_t lane = 0; lane < 2; ++lane) {
                if (bitsOf(lanes[lane]) != bitsOf(expected[i + lane])) {
                    mismatches.add("powerOfTenLanes", inputs[i + lane], lanes[lane],
                                   expected[i + lane]);
                }
                if (withAvx2 && bitsOf(avx2[i + lane]) != bitsOf(expected[i + lane])) {
                    mismatches.add("AVX2 powerOfTenLanes", inputs[i + lane], avx2[i + lane],
                                   expected[i + lane]);
                }
            }
        }
    });
    EXPECT_EQ(mismatches.count(), 0u) << mismatches.firstFew();
    if (!withAvx2) std::printf("note: no AVX2/FMA here, the kernel build's lanes were not run\n");
}

// Outside the range the library itself answers.
TEST(PowerOfTen, OutsideTheRangeTheCLibraryAnswers) {
    for (const float y : {0.0f, -0.0f, -1.5000001f, -2.0f, 0.5f, 3.0f, -45.0f, 38.0f}) {
        EXPECT_EQ(bitsOf(powerOfTen(y)), bitsOf(powf(10.0f, y))) << y;
    }
}

}  // namespace
