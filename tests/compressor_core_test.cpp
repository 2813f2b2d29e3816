/*
 * Checks the compressor core down to exact float bits, on silence, tones, seeded noise and
 * hand-set state. The tests write public fields such as the envelope directly, run one or more
 * frames, and read back outputs, channel state and detector phase. compressFrame exercises the
 * core alone, while processFrame adds the 31-frame delay, optional double-rate operation and
 * mid/side decode. Within a frame the gain comes from the envelope left by earlier frames, then
 * come the saturator and DC blocker, and the detector is fed from that output. State carries over
 * between calls on one core, so the number of frames already run decides where in its eight-call
 * cycle the gain computer stands.
 */
#include "compressor/compressor_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <vector>

namespace {

using tarn::BlockSettings;
using tarn::ChannelState;
using tarn::CompressorCore;
using tarn::StereoMode;

// Rate of the frames handed to the core; with oversample at 1 the core itself works at twice this,
// 88200 Hz, and its coefficients must be computed for that rate.
constexpr float kHostRate = 44100.0f;

// Coefficients as the block settings would give them at the given working
// rate: threshold -16 dB, fast attack, slow release, side-chain filter off.
BlockSettings testSettings(StereoMode mode = StereoMode::Dual, float rateHz = kHostRate) {
    // Value-initialised, so a field not set below is zero rather than indeterminate.
    BlockSettings settings{};
    settings.thresholdDb = -16.0f;
    // One-pole smoothing step for a 5 ms time constant: at 44100 Hz that is 220.5 samples, so
    // about 0.0045 of the remaining distance is covered per core call. The 0.2 s release spans
    // 8820 samples and gives about 0.00011. A wrong rateHz would stretch or shorten both times.
    settings.attackCoeff = 1.0f - std::exp(-1.0f / (rateHz * 0.005f));
    settings.releaseCoeff = 1.0f - std::exp(-1.0f / (rateHz * 0.2f));
    settings.hpfCoeff = 1.0f;
    settings.dcCoeff = 1.0f - 50.265484f / rateHz;
    settings.hpfOn = false;
    settings.stereoMode = mode;
    return settings;
}

// Deterministic noise in [-1, 1), the same on every target.
class Noise {
public:
    // The seed must not be zero: shifts and exclusive-ors keep a zero state at zero, and next()
    // would then return -1 on every call.
    explicit Noise(uint32_t seed) : state_(seed) {}
    // A 32-bit xorshift step, of which the top 24 bits become the sample. They fit a float's
    // significand exactly, so no rounding takes place: state 0x80000000 gives 0x800000 * 2^-23 - 1
    // = 0, and the largest result is 1 - 2^-23. Integer arithmetic alone decides the sequence,
    // without a library generator whose distribution might differ between platforms.
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(state_ >> 8) * 0x1p-23f - 1.0f;
    }

private:
    uint32_t state_;
};

// Two packed floats, so a vector of frames can be compared as one block of bytes.
struct Frame {
    float out1;
    float out2;
};

// Feeds seeded noise to the core and collects its output. The core is not reset first, so a second
// call carries on from the state the previous one left, which the meter, fingerprint and poisoning
// tests rely on. With useProcessFrame false the frames skip the delay, the oversampling and the
// mid/side decode. The same seed and level give the same input, which makes runs on two cores
// comparable.
std::vector<Frame> runFrames(CompressorCore& core, const BlockSettings& settings, int frames,
                             uint32_t seed, float level, float* grMax = nullptr,
                             bool useProcessFrame = true) {
    Noise noise(seed);
    std::vector<Frame> out;
    for (int i = 0; i < frames; ++i) {
        // Drawn in separate statements to fix which channel gets which sample; as two arguments of
        // one call their order of evaluation would be up to the compiler.
        const float in1 = level * noise.next();
        const float in2 = level * noise.next();
        Frame frame{};
        if (useProcessFrame) {
            core.processFrame(in1, in2, settings, grMax, frame.out1, frame.out2);
        } else {
            core.compressFrame(in1, in2, settings, grMax, frame.out1, frame.out2);
        }
        out.push_back(frame);
    }
    return out;
}

// Stricter than comparing floats: +0 and -0 differ here, while two NaNs with the same bits match.
// The size is in bytes.
bool sameBits(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

bool sameChannel(const ChannelState& a, const ChannelState& b) {
    return sameBits(&a, &b, sizeof a);
}

// --- Gain computer ------------------------------------------------------

struct KneeCase {
    // Detector level minus threshold, in dB; negative values lie below the threshold, where the
    // soft knee may already act.
    float excessDb;
    float grDb;
};

// Lets GoogleTest name a failing case by its excess instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const KneeCase& c) {
    return out << "excess " << c.excessDb << " dB";
}

// With the envelope at exactly 1.0 the level is 0 dB, so a threshold of
// -excess puts the detector exactly `excess` dB over it.
class GainComputerKnee : public ::testing::TestWithParam<KneeCase> {};

TEST_P(GainComputerKnee, GivesTheExactReductionAndGlideStep) {
    const KneeCase& c = GetParam();
    CompressorCore core;
    core.channel[0].envelope = 1.0f;
    BlockSettings settings = testSettings();
    settings.thresholdDb = -c.excessDb;

    // Starts below zero so that a reduction of 0 dB still has to be written; from 0 a meter that
    // was never touched would pass the cases below the knee.
    float grMax = -1.0f;
    float out1, out2;
    core.compressFrame(0.0f, 0.0f, settings, &grMax, out1, out2);

    EXPECT_EQ(grMax, c.grDb);
    // The gain glides linearly from its present 1.0 to the target over eight calls, hence the
    // eighth of the difference. For 10.5 dB the target is about 0.299 and the step about -0.088.
    EXPECT_EQ(core.channel[0].gainStep, (std::pow(10.0f, c.grDb * -0.05f) - 1.0f) * 0.125f);
    EXPECT_EQ(core.channel[1].gainStep, 0.0f);  // silent channel, Dual mode
}

INSTANTIATE_TEST_SUITE_P(KneeAndRatio, GainComputerKnee,
                         ::testing::Values(KneeCase{-40.0f, 0.0f}, KneeCase{-6.0f, 0.0f},
                                           KneeCase{-3.0f, 201.0f / 512},  // k 3/8, r 67/64
                                           KneeCase{0.0f, 57.0f / 32},     // k 1.5, r 19/16
                                           KneeCase{3.0f, 2457.0f / 512},  // k 27/8, r 91/64
                                           KneeCase{6.0f, 10.5f},          // k 6, r 1.75
                                           KneeCase{10.0f, 22.5f},         // k 10, r 2.25
                                           KneeCase{12.0f, 30.0f},  // k 12, r 2.5: the 30 dB limit
                                           KneeCase{20.0f, 30.0f}, KneeCase{100.0f, 30.0f}));

// The level has a floor, so an envelope of zero never reaches the logarithm as minus infinity.
// With the threshold at -130 the floor is 10 dB over it, which gives 10 * 2.25 = 22.5 dB; a floor
// at any other level would change that number.
TEST(GainComputer, SilenceReadsAsMinus120Db) {
    // 0 and the 1e-6 boundary both read as -120 dB, 10 dB over this threshold.
    for (float envelope : {0.0f, 1e-6f}) {
        CompressorCore core;
        core.channel[0].envelope = envelope;
        BlockSettings settings = testSettings();
        settings.thresholdDb = -130.0f;
        float grMax = 0.0f;
        float out1, out2;
        core.compressFrame(0.0f, 0.0f, settings, &grMax, out1, out2);
        EXPECT_EQ(grMax, 22.5f) << "envelope " << envelope;
    }
}

// The gain computer does run on this call, since the phase starts at 0, but it looks at the
// envelope before the new input has moved it. It sees silence, far below the -16 dB threshold, and
// leaves the gain at 1 however loud the input is.
TEST(GainComputer, FirstCallAfterResetKeepsUnityGain) {
    CompressorCore core;
    float out1, out2;
    core.compressFrame(0.5f, -0.5f, testSettings(), nullptr, out1, out2);
    for (const ChannelState& state : core.channel) {
        EXPECT_EQ(state.gainStep, 0.0f);
        EXPECT_EQ(state.gain, 1.0f);
    }
}

// Walks one whole cycle: the first call computes a step, the next seven only apply it, and the
// ninth computes again. The target is 10^-1.5, about 0.0316, so the step is about -0.121 and eight
// of them carry the gain from 1 to the target.
TEST(GainComputer, RunsEveryEighthCallAndGlidesToItsTarget) {
    CompressorCore core;
    core.channel[0].envelope = 1.0f;
    BlockSettings settings = testSettings();
    settings.thresholdDb = -12.0f;  // 30 dB of reduction
    settings.attackCoeff = 0.0f;    // hold the envelope where it was put
    settings.releaseCoeff = 0.0f;
    const float target = std::pow(10.0f, 30.0f * -0.05f);

    float out1, out2;
    core.compressFrame(0.0f, 0.0f, settings, nullptr, out1, out2);
    const float step = core.channel[0].gainStep;
    EXPECT_LT(step, 0.0f);
    for (int call = 1; call < 8; ++call) {
        EXPECT_EQ(core.detectorPhase, call);
        // If the gain computer ran early, it would see silence here and turn the step upwards,
        // which the check after the call would catch.
        core.channel[0].envelope = 0.0f;  // not looked at until the phase is 0 again
        core.compressFrame(0.0f, 0.0f, settings, nullptr, out1, out2);
        EXPECT_EQ(core.channel[0].gainStep, step);
    }
    EXPECT_EQ(core.detectorPhase, 0);
    // Needs a tolerance because the gain is reached by eight rounded additions rather than set to
    // the target.
    EXPECT_NEAR(core.channel[0].gain, target, 1e-6f);

    // The next run sees silence and heads back to unity.
    core.compressFrame(0.0f, 0.0f, settings, nullptr, out1, out2);
    // The phase has wrapped to 0, so this ninth call reads the zeroed envelope: the target is 1
    // and the step becomes positive.
    EXPECT_GT(core.channel[0].gainStep, 0.0f);
}

class StereoCoupling : public ::testing::TestWithParam<StereoMode> {};

// Channel 1 is about 3.98 dB over the threshold, still inside the knee: k is about 4.15 and the
// reduction about 6.3 dB, a step near -0.064 against -0.116 for the loud channel. Linked, both
// channels take the loud one's step, so the stereo image does not shift; Dual and MidSide keep
// them apart. The meter reads the larger reduction in each mode.
TEST_P(StereoCoupling, OnlyLinkSharesTheLargerReduction) {
    CompressorCore core;
    core.channel[0].envelope = 1.0f;  // 10 dB over: 22.5 dB
    core.channel[1].envelope = 0.5f;  // about 4 dB over: less
    BlockSettings settings = testSettings(GetParam());
    settings.thresholdDb = -10.0f;
    float grMax = 0.0f;
    float out1, out2;
    core.compressFrame(0.0f, 0.0f, settings, &grMax, out1, out2);

    const float loudStep = (std::pow(10.0f, 22.5f * -0.05f) - 1.0f) * 0.125f;
    EXPECT_EQ(grMax, 22.5f);
    EXPECT_EQ(core.channel[0].gainStep, loudStep);
    if (GetParam() == StereoMode::Link) {
        EXPECT_EQ(core.channel[1].gainStep, loudStep);
    } else {
        EXPECT_GT(core.channel[1].gainStep, loudStep);
        EXPECT_LT(core.channel[1].gainStep, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, StereoCoupling,
                         ::testing::Values(StereoMode::Dual, StereoMode::Link,
                                           StereoMode::MidSide));

// --- grMax --------------------------------------------------------------

TEST(GrMax, NullPointerChangesNothingElse) {
    // The metered and unmetered cores get identical input and settings, and both the output and
    // the complete core objects are compared, so metering may not leave a trace in the state
    // either.
    CompressorCore withMeter;
    CompressorCore withoutMeter;
    const BlockSettings settings = testSettings(StereoMode::Link);
    float grMax = 0.0f;
    const auto metered = runFrames(withMeter, settings, 3000, 7, 0.9f, &grMax);
    const auto unmetered = runFrames(withoutMeter, settings, 3000, 7, 0.9f, nullptr);
    EXPECT_GT(grMax, 0.0f);
    EXPECT_TRUE(sameBits(metered.data(), unmetered.data(), metered.size() * sizeof(Frame)));
    EXPECT_TRUE(sameBits(&withMeter, &withoutMeter, sizeof withMeter));
}

// The core raises the caller's maximum and does not lower it, so clearing it between readings is
// up to the caller. The 100 dB start lies above the 30 dB limit, where no reduction can reach it,
// and must come back unchanged.
TEST(GrMax, IsOnlyRaised) {
    const BlockSettings settings = testSettings();
    CompressorCore core;
    float grMax = 0.0f;
    runFrames(core, settings, 3000, 11, 0.9f, &grMax);
    EXPECT_GT(grMax, 0.0f);
    EXPECT_LE(grMax, 30.0f);

    // Quiet frames produce less reduction than the value already there.
    const float loudest = grMax;
    runFrames(core, settings, 3000, 12, 0.001f, &grMax);
    EXPECT_EQ(grMax, loudest);

    float high = 100.0f;
    runFrames(core, settings, 3000, 13, 0.9f, &high);
    EXPECT_EQ(high, 100.0f);
}

// --- Per-channel signal chain ---------------------------------------------

TEST(Saturator, IsAsymmetric) {
    // A fresh core has unity gain and empty DC blocker state, so the first
    // output is the saturator's output itself.
    CompressorCore core;
    float positive, negative;
    // The expected values follow u = x + 0.06 x^2 and y = u / (1 + 0.12 |u|). The square adds to a
    // positive input and takes from a negative one: +1 gives u = 1.06 and -1 gives u = -0.94.
    core.compressFrame(1.0f, -1.0f, testSettings(), nullptr, positive, negative);
    EXPECT_FLOAT_EQ(positive, 1.06f / (1.0f + 0.12f * 1.06f));
    EXPECT_FLOAT_EQ(negative, -0.94f / (1.0f + 0.12f * 0.94f));
    EXPECT_NEAR(positive, 0.940383, 1e-6);
    EXPECT_NEAR(negative, -0.844716, 1e-6);
}

TEST(Saturator, SitsAtItsLimitWhereItsSquareOverflows) {
    // From about 7.5e19 on, 0.06 x^2 is infinite and the quotient would be
    // infinity over infinity. The saturator gives its limit instead; a NaN
    // input stays a NaN (the block processor's recovery deals with it).
    const float largest = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    // Negative inputs also end at the positive limit, because for large |x| the squared term
    // outweighs x and makes the sum positive. 7.6e19 lies just above the point of overflow.
    for (const float input : {7.6e19f, 1e25f, -1e25f, largest, -largest, inf, -inf}) {
        SCOPED_TRACE(input);
        CompressorCore core;
        float out1, out2;
        core.compressFrame(input, 0.5f, testSettings(), nullptr, out1, out2);
        // satPrevOut feeds the DC blocker on the next frame, so an infinity or NaN stored here
        // would spread beyond this one sample.
        EXPECT_EQ(core.channel[0].satPrevOut, tarn::kSaturatorLimit);
        EXPECT_EQ(out1, tarn::kSaturatorLimit);  // a fresh DC blocker passes it
        EXPECT_TRUE(core.stateIsFinite());
    }
    CompressorCore core;
    float out1, out2;
    core.compressFrame(std::numeric_limits<float>::quiet_NaN(), 0.5f, testSettings(), nullptr, out1,
                       out2);
    EXPECT_TRUE(std::isnan(out1));
}

TEST(Saturator, ItsLimitIsWhatItGivesWhereverTheProductIsExact) {
    // Where 0.12 u is exact (u a power of two), u / (1 + 0.12 u) rounds to
    // the same value all the way up the float range; elsewhere it stays
    // within one step of it.
    for (int exponent = 30; exponent <= 127; ++exponent) {
        // From 2^30 on, 0.12 u is above 1.2e8, where neighbouring floats are 8 apart, so adding 1
        // rounds away and the quotient is u / (0.12 u), the reciprocal of 0.12f.
        const float u = std::ldexp(1.0f, exponent);
        EXPECT_EQ(u / (1.0f + 0.12f * u), tarn::kSaturatorLimit) << "2^" << exponent;
        const float between = u * 1.37f;
        if (!std::isfinite(between)) continue;
        const float y = between / (1.0f + 0.12f * between);
        // The allowed difference is the gap between the limit and the next float above it.
        EXPECT_LE(std::fabs(y - tarn::kSaturatorLimit),
                  std::nextafter(tarn::kSaturatorLimit, 100.0f) - tarn::kSaturatorLimit);
    }
}

TEST(DcBlocker, ConstantInputSettlesToZero) {
    CompressorCore core;
    const BlockSettings settings = testSettings();
    float out1 = 1.0f, out2 = 1.0f;
    // 40000 frames are about 0.9 s. The blocker's coefficient is about 0.99886 at this rate, so
    // its response to the initial step has long died away, and the 0.2 s release has had several
    // time constants to let go of the gain. Opposite signs take both sides of the asymmetric
    // saturator.
    for (int i = 0; i < 40000; ++i) core.processFrame(0.5f, -0.5f, settings, nullptr, out1, out2);
    EXPECT_LT(std::fabs(out1), 1e-6f);
    EXPECT_LT(std::fabs(out2), 1e-6f);
}

TEST(Envelope, AttacksWhenAboveAndReleasesOtherwise) {
    CompressorCore core;
    BlockSettings settings = testSettings();
    // Large, exact binary fractions make each move of the envelope plain to see and easy to
    // recompute.
    settings.attackCoeff = 0.5f;
    settings.releaseCoeff = 0.25f;
    float out1, out2;
    core.compressFrame(1.0f, 0.0f, settings, nullptr, out1, out2);
    // The envelope starts at 0 and follows the magnitude of the output, not of the input, so it
    // moves half way to out1: about 0.47 for an output of 0.94.
    const float attacked = 0.5f * out1;
    EXPECT_EQ(core.channel[0].envelope, attacked);

    // Silence in does not mean zero out: the DC blocker answers the drop with a small negative
    // output, about -0.001. Its magnitude is below the envelope, so the release coefficient
    // applies, a quarter of the way down.
    core.compressFrame(0.0f, 0.0f, settings, nullptr, out1, out2);
    ASSERT_LT(std::fabs(out1), attacked);
    EXPECT_EQ(core.channel[0].envelope, attacked + 0.25f * (std::fabs(out1) - attacked));
}

TEST(SidechainFilter, OffLeavesItsStateAndCoefficientAlone) {
    BlockSettings settings = testSettings();
    settings.hpfOn = false;
    CompressorCore plain;
    CompressorCore withOddCoeff;
    for (CompressorCore* core : {&plain, &withOddCoeff}) {
        for (ChannelState& state : core->channel) {
            // Non-zero values that the filter would overwrite at once if it ran, so finding them
            // unchanged after 2000 frames shows it was skipped.
            state.hpfPrevIn = 0.3f;
            state.hpfPrevOut = -0.2f;
        }
    }
    const auto plainOut = runFrames(plain, settings, 2000, 3, 0.9f);
    // Only the coefficient differs between the two runs; any use of it while the filter is off
    // would break the bit comparison.
    settings.hpfCoeff = 0.25f;
    const auto oddOut = runFrames(withOddCoeff, settings, 2000, 3, 0.9f);

    EXPECT_TRUE(sameBits(plainOut.data(), oddOut.data(), plainOut.size() * sizeof(Frame)));
    for (const ChannelState& state : plain.channel) {
        EXPECT_EQ(state.hpfPrevIn, 0.3f);
        EXPECT_EQ(state.hpfPrevOut, -0.2f);
    }
}

TEST(SidechainFilter, OnFiltersTheDetectorInputOnly) {
    BlockSettings settings = testSettings();
    settings.hpfOn = true;
    settings.hpfCoeff = 0.5f;
    CompressorCore core;
    core.channel[0].hpfPrevIn = 0.3f;
    core.channel[0].hpfPrevOut = -0.2f;
    float out1, out2;
    core.compressFrame(0.7f, 0.0f, settings, nullptr, out1, out2);

    EXPECT_EQ(core.channel[0].hpfPrevIn, out1);
    // A first-order high-pass: coefficient * (input + previous output - previous input). The input
    // is out1, the sample after the DC blocker, and the sum is written in the order that fixes its
    // rounding.
    EXPECT_EQ(core.channel[0].hpfPrevOut, 0.5f * (out1 + -0.2f - 0.3f));
    // The output is the DC blocker's, untouched by the filter.
    CompressorCore unfiltered;
    float reference1, reference2;
    settings.hpfOn = false;
    unfiltered.compressFrame(0.7f, 0.0f, settings, nullptr, reference1, reference2);
    EXPECT_EQ(out1, reference1);
}

// --- processFrame: latency, oversampling, mid/side ---------------------------

TEST(ProcessFrame, HostRatePathIsTheCoreDelayed31Frames) {
    // The core's own result must pass through the delay bit for bit: frame 31 of the delayed run
    // equals frame 0 of the direct one, and frames 0 to 30 are the zeros the delay starts with.
    CompressorCore aligned;
    CompressorCore direct;
    const BlockSettings settings = testSettings();
    const auto delayed = runFrames(aligned, settings, 300, 5, 0.9f, nullptr, true);
    const auto immediate = runFrames(direct, settings, 300, 5, 0.9f, nullptr, false);
    for (int i = 0; i < 300; ++i) {
        const Frame expected = i < 31 ? Frame{0.0f, 0.0f} : immediate[i - 31];
        ASSERT_EQ(delayed[i].out1, expected.out1) << "frame " << i;
        ASSERT_EQ(delayed[i].out2, expected.out2) << "frame " << i;
    }
}

TEST(ProcessFrame, BothRatesAreAlignedTo31Frames) {
    // A quiet 1 kHz tone stays below the threshold, so the core is nearly
    // linear and both paths must give the same tone with the same delay.
    // One frame of misalignment would be an error of about 14 % of it.
    BlockSettings hostRate = testSettings(StereoMode::Dual, kHostRate);
    // Time constants are counted in core calls, of which the oversampled core makes two per host
    // frame, so its settings need the doubled rate to sound the same.
    BlockSettings doubleRate = testSettings(StereoMode::Dual, 2.0f * kHostRate);
    // The tone peaks at -60 dB, far below the knee that starts 6 dB under this threshold, so the
    // gain stays at 1.
    hostRate.thresholdDb = doubleRate.thresholdDb = 0.0f;
    CompressorCore plain;
    CompressorCore oversampled;
    oversampled.oversample = 1;
    const float amplitude = 1e-3f;
    for (int i = 0; i < 3000; ++i) {
        const float x = amplitude * std::sin(6.2831855f * 1000.0f * i / kHostRate);
        float p1, p2, o1, o2;
        plain.processFrame(x, -x, hostRate, nullptr, p1, p2);
        oversampled.processFrame(x, -x, doubleRate, nullptr, o1, o2);
        // The first 500 frames are left out so that the start-up of the filters does not count
        // against the match.
        if (i >= 500) {
            ASSERT_NEAR(o1, p1, 1e-3f * amplitude) << "frame " << i;
            ASSERT_NEAR(o2, p2, 1e-3f * amplitude) << "frame " << i;
        }
    }
}

// The phase counts core calls, not host frames. Two calls per frame take it through 2, 4, 6 and
// back to 0, so the gain computer keeps the same spacing of eight calls at half the time.
TEST(ProcessFrame, OversampledGainComputerRunsEveryFourHostFrames) {
    CompressorCore core;
    core.oversample = 1;
    float out1, out2;
    const BlockSettings settings = testSettings();
    core.processFrame(0.1f, 0.1f, settings, nullptr, out1, out2);
    EXPECT_EQ(core.detectorPhase, 2);
    for (int i = 0; i < 3; ++i) core.processFrame(0.1f, 0.1f, settings, nullptr, out1, out2);
    EXPECT_EQ(core.detectorPhase, 0);
}

class MidSideDecode : public ::testing::TestWithParam<int32_t> {};

TEST_P(MidSideDecode, SumsAndDifferencesTheCoreOutputs) {
    // Mid/side compresses like Dual; only the decode after the core differs.
    CompressorCore midSide;
    // Serves as the reference: the same noise through independent channels, whose sum and
    // difference the mid/side core must match exactly.
    CompressorCore dual;
    midSide.oversample = dual.oversample = GetParam();
    // A shift by the oversample setting gives the working rate: 44100 Hz for 0 and 88200 Hz for 1.
    const float rate = kHostRate * static_cast<float>(1 << GetParam());
    const auto decoded = runFrames(midSide, testSettings(StereoMode::MidSide, rate), 600, 9, 0.9f);
    const auto raw = runFrames(dual, testSettings(StereoMode::Dual, rate), 600, 9, 0.9f);
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(decoded[i].out1, raw[i].out1 + raw[i].out2) << "frame " << i;
        ASSERT_EQ(decoded[i].out2, raw[i].out1 - raw[i].out2) << "frame " << i;
    }
}

// Identical inputs meet identical states and settings, so the two channels stay equal to the last
// bit and their difference is exactly 0. Any asymmetry between the channel paths, even of one
// rounding, would show up here.
TEST_P(MidSideDecode, EqualMidAndSideGiveSilenceOnChannelTwo) {
    CompressorCore core;
    core.oversample = GetParam();
    const BlockSettings settings = testSettings(StereoMode::MidSide);
    Noise noise(21);
    for (int i = 0; i < 300; ++i) {
        const float x = 0.9f * noise.next();
        float out1, out2;
        core.processFrame(x, x, settings, nullptr, out1, out2);
        ASSERT_EQ(out2, 0.0f) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothRates, MidSideDecode, ::testing::Values(0, 1));

// --- Bit-exact fingerprint -------------------------------------------------

uint64_t fingerprint(const std::vector<Frame>& frames) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the output bits
    for (const Frame& frame : frames) {
        for (float value : {frame.out1, frame.out2}) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            for (int byte = 0; byte < 4; ++byte) {
                hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
            }
        }
    }
    return hash;
}

// One configuration together with the hash of its 4096 output frames.
struct FingerprintCase {
    int32_t oversample;
    StereoMode mode;
    bool hpfOn;
    uint64_t expected;
};

std::ostream& operator<<(std::ostream& out, const FingerprintCase& c) {
    return out << "oversample " << c.oversample << ", mode " << static_cast<int>(c.mode) << ", hpf "
               << c.hpfOn;
}

class Fingerprint : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(Fingerprint, OutputIsTheSameBitsOnEveryTarget) {
    // Every rounding of the chain is fixed (fused multiply-adds only where
    // they belong, sums in a fixed order), so every build must produce these
    // exact samples. A change here means the sound changed.
    const FingerprintCase& c = GetParam();
    CompressorCore core;
    core.oversample = c.oversample;
    BlockSettings settings =
        testSettings(c.mode, kHostRate * static_cast<float>(1 << c.oversample));
    settings.hpfOn = c.hpfOn;
    settings.hpfCoeff = c.hpfOn ? 0.98f : 1.0f;
    std::vector<Frame> frames = runFrames(core, settings, 2048, 41, 0.9f);
    // Continues on the same core at a much lower level, so the hash covers the recovery from
    // compression as well as the loud part.
    const auto quiet = runFrames(core, settings, 2048, 43, 0.05f);
    frames.insert(frames.end(), quiet.begin(), quiet.end());
    // The hash actually obtained is printed in hexadecimal, in the form used by the table below.
    EXPECT_EQ(fingerprint(frames), c.expected) << std::hex << "0x" << fingerprint(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, Fingerprint,
    ::testing::Values(FingerprintCase{0, StereoMode::Dual, false, 0x80ac13c5454bd082ull},
                      FingerprintCase{0, StereoMode::Link, true, 0x0c9f6bd5a46dffc6ull},
                      FingerprintCase{0, StereoMode::MidSide, false, 0xaff0923dada07db4ull},
                      FingerprintCase{1, StereoMode::Dual, true, 0x26c17fb2aea13e83ull},
                      FingerprintCase{1, StereoMode::Link, false, 0xd3eb3f7f189b5bc0ull},
                      FingerprintCase{1, StereoMode::MidSide, true, 0x8dfa3828edabf824ull}));

// --- Lifecycle ------------------------------------------------------------

TEST(Lifecycle, ResetRestoresTheConstructedStateButKeepsOversample) {
    // reset() leaves the oversample choice alone, so the fresh core is given the same one before
    // the byte comparison, which includes that field.
    for (int32_t oversample : {0, 1}) {
        CompressorCore core;
        core.oversample = oversample;
        runFrames(core, testSettings(), 500, 17, 0.9f);
        core.reset();

        CompressorCore fresh;
        fresh.oversample = oversample;
        EXPECT_TRUE(sameBits(&core, &fresh, sizeof core)) << "oversample " << oversample;
    }
}

TEST(Lifecycle, CopyChannelStateTakesOnlyTheChannelStates) {
    CompressorCore source;
    // 501 calls leave the phase at 501 mod 8 = 5, in the middle of a glide. The two assertions
    // below make sure of that; otherwise the checks on the cleared step and phase could pass
    // without proving anything.
    runFrames(source, testSettings(), 501, 19, 0.9f);
    ASSERT_NE(source.channel[0].gainStep, 0.0f);
    ASSERT_NE(source.detectorPhase, 0);

    CompressorCore target;
    target.oversample = 1;
    // Gives the target filter, delay and phase contents of its own: 37 oversampled frames are 74
    // core calls, phase 2. A copy that cleared or replaced too much, or left the phase alone, is
    // then visible.
    runFrames(target, testSettings(), 37, 23, 0.5f);
    const CompressorCore before = target;
    target.copyChannelState(source);

    for (int c = 0; c < 2; ++c) {
        ChannelState expected = source.channel[c];
        // The copied gain is kept but its glide is dropped. With the phase at 0 the gain computer
        // runs on the very next call and works out a fresh step from the copied envelope and gain.
        expected.gainStep = 0.0f;
        EXPECT_TRUE(sameChannel(target.channel[c], expected)) << "channel " << c;
    }
    EXPECT_EQ(target.detectorPhase, 0);
    EXPECT_EQ(target.oversample, 1);
    EXPECT_TRUE(sameBits(&target.upsampler, &before.upsampler, sizeof target.upsampler));
    EXPECT_TRUE(sameBits(&target.downsampler, &before.downsampler, sizeof target.downsampler));
    EXPECT_TRUE(sameBits(&target.latency, &before.latency, sizeof target.latency));
}

TEST(Lifecycle, AnyOneNonFiniteStateValueCounts) {
    // Every feedback value of either channel, alone, makes the state
    // non-finite; the largest finite values and subnormals do not.
    using Field = float ChannelState::*;
    const Field fields[] = {&ChannelState::hpfPrevIn, &ChannelState::hpfPrevOut,
                            &ChannelState::envelope,  &ChannelState::gain,
                            &ChannelState::gainStep,  &ChannelState::satPrevOut,
                            &ChannelState::dcPrevOut};
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float largest = std::numeric_limits<float>::max();
    const float subnormal = std::numeric_limits<float>::denorm_min();
    for (int c = 0; c < 2; ++c) {
        for (size_t f = 0; f < std::size(fields); ++f) {
            for (const float value : {inf, -inf, nan, -nan, largest, -largest, subnormal}) {
                CompressorCore core;
                // A new core for each value, so exactly one field is out of the ordinary and a
                // field left out of the check cannot hide behind another.
                core.channel[c].*fields[f] = value;
                EXPECT_EQ(core.stateIsFinite(), std::isfinite(value))
                    << "channel " << c + 1 << ", field " << f << ", value " << value;
            }
        }
    }
}

// A sample value and the zero-based channel it is sent to; the printed name counts channels from
// 1.
struct PoisonCase {
    float sample;
    int channel;
};

std::ostream& operator<<(std::ostream& out, const PoisonCase& c) {
    return out << c.sample << " on channel " << c.channel + 1;
}

class NonFiniteCoreInput : public ::testing::TestWithParam<PoisonCase> {};

// Shows that recovery needs a reset. The bad sample enters one channel only, with 0.1 in the
// other, and a single poisoned channel is enough to fail stateIsFinite().
TEST_P(NonFiniteCoreInput, PoisonsTheStateUntilReset) {
    const PoisonCase& c = GetParam();
    CompressorCore core;
    const BlockSettings settings = testSettings();
    runFrames(core, settings, 100, 29, 0.5f);
    ASSERT_TRUE(core.stateIsFinite());

    float out1, out2;
    core.processFrame(c.channel == 0 ? c.sample : 0.1f, c.channel == 1 ? c.sample : 0.1f, settings,
                      nullptr, out1, out2);
    // True within the same call, because the delay comes after the core: the state is already
    // spoilt while the outputs are still those of earlier frames.
    EXPECT_FALSE(core.stateIsFinite());
    // The feedback paths keep it: clean input does not wash it out.
    runFrames(core, settings, 2000, 31, 0.5f);
    EXPECT_FALSE(core.stateIsFinite());

    core.reset();
    EXPECT_TRUE(core.stateIsFinite());
    const auto clean = runFrames(core, settings, 100, 37, 0.5f);
    // The last of 100 frames is well past the 31-frame delay, so it is real output of the core
    // after the reset and not one of the zeros the delay starts with.
    EXPECT_TRUE(std::isfinite(clean.back().out1) && std::isfinite(clean.back().out2));
}

// Infinite and overflowing inputs leave the saturator at its limit and the
// state finite (Saturator.SitsAtItsLimitWhereItsSquareOverflows); a NaN has
// no limit to go to.
INSTANTIATE_TEST_SUITE_P(NaN, NonFiniteCoreInput,
                         ::testing::Values(PoisonCase{std::numeric_limits<float>::quiet_NaN(), 0},
                                           PoisonCase{std::numeric_limits<float>::quiet_NaN(), 1}));

}  // namespace
