#include "compressor/halfband_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tarn::HalfbandFilter;

HalfbandFilter designedFilter() {
    HalfbandFilter filter;
    filter.design();
    return filter;
}

// Magnitude response in dB of the full 63-tap filter, frequency in cycles
// per sample of the doubled rate (0..0.5).
double responseDb(const HalfbandFilter& filter, double frequency) {
    const double pi = 3.14159265358979323846;
    double sum = 0.5;  // centre tap
    for (int k = 0; k < 32; ++k) {
        sum += filter.coeff[k] * std::cos(2.0 * pi * frequency * (2 * k - 31));
    }
    return 20.0 * std::log10(std::fabs(sum));
}

TEST(HalfbandDesign, TapsAreTheSameBitsOnEveryTarget) {
    // The design runs in double precision through the C library's sin; these
    // are the single-precision taps every build must reproduce bit for bit,
    // or the platforms would not sound identical. Taps 16..31 mirror these.
    const float expected[16] = {
        -0x1.92e8b8p-16f, 0x1.c954cp-14f, -0x1.33d1eep-12f, 0x1.4e8d3p-11f,
        -0x1.405c22p-10f, 0x1.1944bep-9f, -0x1.cf4342p-9f,  0x1.6b4ef4p-8f,
        -0x1.1278bep-7f,  0x1.938e96p-7f, -0x1.23b652p-6f,  0x1.a40c3cp-6f,
        -0x1.331ceep-5f,  0x1.d8e016p-5f, -0x1.a39acp-4f,   0x1.44aecp-2f,
    };
    const HalfbandFilter filter = designedFilter();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(filter.coeff[k], expected[k]) << "tap " << k;
}

TEST(HalfbandDesign, TapsAreSymmetricAlternatingAndShrinkOutward) {
    const HalfbandFilter filter = designedFilter();
    for (int k = 0; k < 32; ++k) EXPECT_EQ(filter.coeff[k], filter.coeff[31 - k]) << "tap " << k;

    // The two centre taps are positive; going outward the sign flips at
    // every step and the magnitude falls, down to a negative tap 0.
    EXPECT_GT(filter.coeff[15], 0.0f);
    for (int k = 14; k >= 0; --k) {
        EXPECT_LT(filter.coeff[k] * filter.coeff[k + 1], 0.0f) << "tap " << k;
        EXPECT_LT(std::fabs(filter.coeff[k]), std::fabs(filter.coeff[k + 1])) << "tap " << k;
    }
    EXPECT_LT(filter.coeff[0], 0.0f);
}

TEST(HalfbandDesign, TapsSumToOneHalfSoDcPassesAtUnity) {
    const HalfbandFilter filter = designedFilter();
    double sum = 0.0;
    for (float tap : filter.coeff) sum += tap;
    // Each stored tap is rounded to single precision after normalising.
    EXPECT_NEAR(sum, 0.5, 32 * 0x1p-25);
}

TEST(HalfbandDesign, PassbandIsFlatAndStopbandIsDeep) {
    const HalfbandFilter filter = designedFilter();
    EXPECT_NEAR(responseDb(filter, 0.25), -6.0206, 1e-3);  // half-band: -6 dB at a quarter
    for (int i = 0; i <= 200; ++i) {
        const double passband = 0.2 * i / 200;
        EXPECT_NEAR(responseDb(filter, passband), 0.0, 0.01) << "at " << passband;
        const double stopband = 0.3 + 0.2 * i / 200;
        EXPECT_LT(responseDb(filter, stopband), -75.0) << "at " << stopband;
    }
}

// Runs GetParam() zero calls first, so that the impulse lands on every slot
// of the ring and the responses are checked across the wrap-around.
class HalfbandImpulse : public ::testing::TestWithParam<int> {
protected:
    HalfbandFilter filter = designedFilter();
};

TEST_P(HalfbandImpulse, InterpolatorGivesTwiceEachTapAndTheCentreAfter15Calls) {
    float y0, y1;
    for (int i = 0; i < GetParam(); ++i) filter.upsample(0.0f, y0, y1);
    for (int call = 0; call < 70; ++call) {
        filter.upsample(call == 0 ? 1.0f : 0.0f, y0, y1);
        EXPECT_EQ(y0, call < 32 ? 2.0f * filter.coeff[call] : 0.0f) << "call " << call;
        EXPECT_EQ(y1, call == 15 ? 1.0f : 0.0f) << "call " << call;
    }
}

TEST_P(HalfbandImpulse, DecimatorWeighsEvenInputsByTapsAndOddInputByHalf) {
    // An impulse as z0 meets the odd taps; one as z1 meets only the centre,
    // sixteen calls later.
    HalfbandFilter odd = filter;
    for (int i = 0; i < GetParam(); ++i) {
        filter.downsample(0.0f, 0.0f);
        odd.downsample(0.0f, 0.0f);
    }
    for (int call = 0; call < 70; ++call) {
        const float impulse = call == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(filter.downsample(impulse, 0.0f), call < 32 ? filter.coeff[call] : 0.0f)
            << "call " << call;
        EXPECT_EQ(odd.downsample(0.0f, impulse), call == 16 ? 0.5f : 0.0f) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRingPosition, HalfbandImpulse, ::testing::Range(0, 64));

TEST(HalfbandFilter, ConstantInputsSettleToTheSameConstant) {
    for (float level : {1.0f, -0.25f, 3.0f, 1e-3f}) {
        HalfbandFilter filter = designedFilter();
        float y0 = 0.0f, y1 = 0.0f, decimated = 0.0f;
        for (int call = 0; call < 100; ++call) {
            filter.upsample(level, y0, y1);
            decimated = filter.downsample(level, level);
        }
        const float tolerance = std::fabs(level) * 1e-6f;
        EXPECT_NEAR(y0, level, tolerance);
        EXPECT_EQ(y1, level);
        EXPECT_NEAR(decimated, level, tolerance);
    }
}

TEST(HalfbandFilter, PositionsMoveDownAndWrap) {
    HalfbandFilter filter = designedFilter();
    float y0, y1;
    std::vector<int> upPositions;
    for (int call = 0; call < 33; ++call) {
        filter.upsample(1.0f, y0, y1);
        upPositions.push_back(filter.upPos);
    }
    EXPECT_EQ(upPositions.front(), 31);  // from 0 it wraps to the top
    EXPECT_EQ(upPositions[31], 0);
    EXPECT_EQ(upPositions[32], 31);

    // The decimator stores two values per call.
    std::vector<int> downPositions;
    for (int call = 0; call < 33; ++call) {
        filter.downsample(1.0f, 1.0f);
        downPositions.push_back(filter.downPos);
    }
    EXPECT_EQ(downPositions[0], 61);
    EXPECT_EQ(downPositions[30], 1);
    EXPECT_EQ(downPositions[31], 62);  // 1 -> 0 -> 62
    EXPECT_EQ(downPositions[32], 60);
}

TEST(HalfbandFilter, EveryValueIsStoredTwice) {
    HalfbandFilter filter = designedFilter();
    float y0, y1;
    for (int call = 0; call < 100; ++call) {
        filter.upsample(static_cast<float>(call), y0, y1);
        filter.downsample(static_cast<float>(2 * call), static_cast<float>(2 * call + 1));
    }
    for (int slot = 0; slot < 32; ++slot)
        EXPECT_EQ(filter.upHistory[slot], filter.upHistory[slot + 32]);
    for (int slot = 0; slot < 63; ++slot) {
        EXPECT_EQ(filter.downHistory[slot], filter.downHistory[slot + 63]);
    }
}

TEST(HalfbandFilter, InterpolatorThenDecimatorDelays31HostFrames) {
    HalfbandFilter up = designedFilter();
    HalfbandFilter down = designedFilter();
    std::vector<float> out;
    for (int frame = 0; frame < 80; ++frame) {
        float y0, y1;
        up.upsample(frame == 0 ? 1.0f : 0.0f, y0, y1);
        out.push_back(down.downsample(y0, y1));
    }
    int peak = 0;
    for (int frame = 1; frame < 80; ++frame) {
        if (std::fabs(out[frame]) > std::fabs(out[peak])) peak = frame;
    }
    EXPECT_EQ(peak, 31);
    // A full-band impulse loses the part of its energy in the transition band.
    EXPECT_GT(out[31], 0.9f);
}

TEST(HalfbandFilter, ResetHistoryClearsStateButKeepsTaps) {
    const HalfbandFilter fresh = designedFilter();
    HalfbandFilter filter = fresh;
    float y0, y1;
    for (int call = 0; call < 40; ++call) {
        filter.upsample(0.5f, y0, y1);
        filter.downsample(0.25f, -0.25f);
    }
    filter.resetHistory();
    for (int k = 0; k < 32; ++k) EXPECT_EQ(filter.coeff[k], fresh.coeff[k]);
    for (float value : filter.upHistory) EXPECT_EQ(value, 0.0f);
    for (float value : filter.downHistory) EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(filter.upPos, 0);
    EXPECT_EQ(filter.downPos, 0);
}

}  // namespace
