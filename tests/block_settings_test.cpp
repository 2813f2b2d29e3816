/*
 * Checks computeBlockSettings, which turns five control values and a sample rate into the numbers
 * used to process a block. Each test starts from kDefaults, changes the controls it is about and
 * compares the result with a table value or with onePole, dcPole or highPass, which repeat the
 * expected formulas in single precision. Comparison is exact, so a reordered operation or a step
 * done in double precision can fail here although the result is just as accurate. The last test
 * feeds rates at which the formulas break down, and asks for bounds instead.
 */
#include "compressor/block_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tarn::BlockControls;
using tarn::BlockSettings;
using tarn::computeBlockSettings;
using tarn::StereoMode;

// Threshold 8, release 0.8 s, attack 50 ms, side-chain filter off, Link.
constexpr BlockControls kDefaults{8.0f, 0.8f, 50.0f, 0.0f, 0.5f};

// The single-precision formulas the settings must reproduce bit for bit.
float onePole(float rateHz, float timeMs) {
    // The time becomes seconds and then a count of samples: 50 ms at 44100 Hz is 2205 samples, so
    // the coefficient is 1 - exp(-1/2205), about 0.00045. A longer time or a higher rate brings it
    // nearer 0.
    return 1.0f - std::exp(-1.0f / (rateHz * (timeMs * 0.001f)));
}
float dcPole(float rateHz) {
    // About 0.99886 at 44100 Hz, and nearer 1 as the rate grows. Below about 50.27 Hz the quotient
    // exceeds 1 and the result turns negative.
    return 1.0f - 50.265484f / rateHz;
}
float highPass(float rateHz, float cornerHz) {
    // For a 100 Hz corner rc is about 1.592 ms; with the 0.0227 ms sample period of 44100 Hz the
    // result is about 0.986. A higher corner gives a smaller value.
    const float rc = 1.0f / (cornerHz * 6.2831855f);
    return rc / (1.0f / rateHz + rc);
}

TEST(BlockSettings, DefaultsAtHostRate) {
    const BlockSettings s = computeBlockSettings(kDefaults, 44100.0f);
    EXPECT_EQ(s.thresholdDb, -16.0f);
    EXPECT_EQ(s.attackCoeff, onePole(44100.0f, 50.0f));
    // The release control is in seconds, onePole takes milliseconds. In single precision 0.8f *
    // 1000.0f rounds to exactly 800, so the literal 800.0f in the next test means the same time.
    EXPECT_EQ(s.releaseCoeff, onePole(44100.0f, 0.8f * 1000.0f));
    EXPECT_EQ(s.dcCoeff, dcPole(44100.0f));
    EXPECT_EQ(s.hpfCoeff, 1.0f);
    EXPECT_FALSE(s.hpfOn);
    EXPECT_EQ(s.stereoMode, StereoMode::Link);
}

TEST(BlockSettings, OversampledRateKeepsTimesAndCornersInSeconds) {
    const BlockSettings host = computeBlockSettings(kDefaults, 44100.0f);
    const BlockSettings doubled = computeBlockSettings(kDefaults, 88200.0f);
    EXPECT_EQ(doubled.attackCoeff, onePole(88200.0f, 50.0f));
    EXPECT_EQ(doubled.releaseCoeff, onePole(88200.0f, 800.0f));
    EXPECT_EQ(doubled.dcCoeff, dcPole(88200.0f));
    // At twice the rate the same time spans twice the samples (2205 becomes 4410 for the attack),
    // so both one-pole coefficients shrink while the DC pole moves nearer 1. The direction is
    // checked apart from the helper formulas.
    EXPECT_LT(doubled.attackCoeff, host.attackCoeff);
    EXPECT_LT(doubled.releaseCoeff, host.releaseCoeff);
    EXPECT_GT(doubled.dcCoeff, host.dcCoeff);
    EXPECT_EQ(doubled.thresholdDb, host.thresholdDb);
    EXPECT_EQ(doubled.hpfOn, host.hpfOn);
    EXPECT_EQ(doubled.stereoMode, host.stereoMode);

    BlockControls filtered = kDefaults;
    filtered.sidechainNormalized = 0.2f;
    EXPECT_EQ(computeBlockSettings(filtered, 88200.0f).hpfCoeff, highPass(88200.0f, 100.0f));
}

TEST(BlockSettings, ThresholdRunsFromMinus2ToMinus30Db) {
    // The scale is linear, -2 - 1.75 * plain: 4 gives -2 - 7 = -9 and 16 gives -2 - 28 = -30.
    const struct {
        float plain;
        float db;
    } cases[] = {{0.0f, -2.0f}, {8.0f, -16.0f}, {16.0f, -30.0f}, {4.0f, -9.0f}};
    for (const auto& c : cases) {
        BlockControls controls = kDefaults;
        controls.thresholdPlain = c.plain;
        EXPECT_EQ(computeBlockSettings(controls, 44100.0f).thresholdDb, c.db) << c.plain;
    }
    // The formula is one fused multiply-add; at 0.17 the fused result and a
    // separately rounded product differ in the last bit.
    BlockControls controls = kDefaults;
    controls.thresholdPlain = 0.17f;
    EXPECT_EQ(computeBlockSettings(controls, 44100.0f).thresholdDb, -0x1.26147ap+1f);
}

TEST(BlockSettings, AttackAndReleaseTimesAreLimitedTo1To5000Ms) {
    // A row gives one time to both controls in their own units: 0.5 ms and 0.0005 s both rise to 1
    // ms. The huge, negative and NaN rows repeat one number, as the limit decides there whatever
    // the unit. NaN must end at the lower limit, not pass through.
    const struct {
        float attackMs;
        float releaseSeconds;
        float effectiveMs;
    } cases[] = {
        {0.0f, 0.0f, 1.0f},
        {0.5f, 0.0005f, 1.0f},
        {1.0f, 0.001f, 1.0f},
        {2.0f, 0.002f, 2.0f},
        {5000.0f, 5.0f, 5000.0f},
        {6000.0f, 6.0f, 5000.0f},
        {1e30f, 1e30f, 5000.0f},
        {-3.0f, -3.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const auto& c : cases) {
        BlockControls controls = kDefaults;
        controls.attackMs = c.attackMs;
        controls.releaseSeconds = c.releaseSeconds;
        const BlockSettings s = computeBlockSettings(controls, 44100.0f);
        EXPECT_EQ(s.attackCoeff, onePole(44100.0f, c.effectiveMs)) << c.attackMs << " ms";
        EXPECT_EQ(s.releaseCoeff, onePole(44100.0f, c.effectiveMs)) << c.releaseSeconds << " s";
    }
}

TEST(BlockSettings, SidechainChoicesSelectTheCornerTable) {
    // The rows at 0.16 and 0.19 fix where the first step lies. They fit a range cut into six equal
    // parts (0.16 * 6 = 0.96 is still part 0, 0.19 * 6 = 1.14 is part 1); rounding to the nearest
    // fifth would already switch the filter on at 0.16.
    const struct {
        float normalized;
        bool on;
        float cornerHz;
    } cases[] = {
        {0.0f, false, 0.0f},  {0.16f, false, 0.0f}, {0.2f, true, 100.0f}, {0.19f, true, 100.0f},
        {0.4f, true, 250.0f}, {0.6f, true, 400.0f}, {0.8f, true, 500.0f}, {1.0f, true, 600.0f},
    };
    for (const auto& c : cases) {
        BlockControls controls = kDefaults;
        controls.sidechainNormalized = c.normalized;
        const BlockSettings s = computeBlockSettings(controls, 44100.0f);
        EXPECT_EQ(s.hpfOn, c.on) << c.normalized;
        EXPECT_EQ(s.hpfCoeff, c.on ? highPass(44100.0f, c.cornerHz) : 1.0f) << c.normalized;
    }
}

TEST(BlockSettings, StereoChoiceSplitsTheRangeIntoThirds) {
    // 0.33 * 3 = 0.99 stays in the first third and 0.34 * 3 = 1.02 is in the second. Rounding to
    // the nearest of 0, 0.5 and 1 would change over at 0.25 instead and fail the 0.33 row.
    const struct {
        float normalized;
        StereoMode mode;
    } cases[] = {
        {0.0f, StereoMode::Dual},
        {0.33f, StereoMode::Dual},
        {0.34f, StereoMode::Link},
        {0.5f, StereoMode::Link},
        {1.0f, StereoMode::MidSide},
        // Values the descriptor would never produce still land in range.
        {-0.5f, StereoMode::Dual},
        {1.5f, StereoMode::MidSide},
    };
    for (const auto& c : cases) {
        BlockControls controls = kDefaults;
        controls.stereoNormalized = c.normalized;
        EXPECT_EQ(computeBlockSettings(controls, 44100.0f).stereoMode, c.mode) << c.normalized;
    }
}

TEST(BlockSettings, SupportedRatesUseTheFormulasUnchanged) {
    // The lowest host rate and the highest working rate (768 kHz doubled).
    for (float rateHz : {8000.0f, 1536000.0f}) {
        BlockControls controls = kDefaults;
        controls.sidechainNormalized = 1.0f;
        const BlockSettings s = computeBlockSettings(controls, rateHz);
        EXPECT_EQ(s.dcCoeff, dcPole(rateHz)) << rateHz;
        EXPECT_EQ(s.attackCoeff, onePole(rateHz, 50.0f)) << rateHz;
        EXPECT_EQ(s.hpfCoeff, highPass(rateHz, 600.0f)) << rateHz;
    }
}

TEST(BlockSettings, EveryRateGivesFiniteStablePoles) {
    const float rates[] = {
        0.0f,
        -1.0f,
        -44100.0f,
        std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        1e-45f,
        1e-30f,
        1.0f,
        25.0f,
        50.0f,
        1e9f,
        1e30f,
        std::numeric_limits<float>::max(),
    };
    for (float rateHz : rates) {
        for (float sidechain : {0.0f, 0.2f, 1.0f}) {
            BlockControls controls = kDefaults;
            controls.sidechainNormalized = sidechain;
            // Both times lie outside their limits, so the poles are tried at the extremes of 1 ms
            // and 5000 ms.
            controls.attackMs = 0.0f;
            controls.releaseSeconds = 100.0f;
            const BlockSettings s = computeBlockSettings(controls, rateHz);
            SCOPED_TRACE(testing::Message() << "rate " << rateHz << ", side chain " << sidechain);
            // Both ends are allowed: at a rate of 1 Hz, 1 ms is a thousandth of a sample and the
            // coefficient rounds to 1, while at 1e30 Hz it rounds to 0. NaN fails any of these
            // comparisons, so they also prove the values are numbers.
            EXPECT_GE(s.attackCoeff, 0.0f);
            EXPECT_LE(s.attackCoeff, 1.0f);
            EXPECT_GE(s.releaseCoeff, 0.0f);
            EXPECT_LE(s.releaseCoeff, 1.0f);
            EXPECT_GE(s.dcCoeff, 0.0f);
            // Strictly below 1, unlike the others. The plain formula would break this at 1e30 Hz,
            // where the quotient is too small to change 1.0f, and would go below 0 at 25 Hz (1 -
            // 2.01).
            EXPECT_LT(s.dcCoeff, 1.0f);
            EXPECT_GE(s.hpfCoeff, 0.0f);
            EXPECT_LE(s.hpfCoeff, 1.0f);
        }
    }
}

}  // namespace
