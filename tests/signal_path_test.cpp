// The block processor around the compressor cores: gains, mix, power,
// stereo modes, the 31-frame dry path, block-split invariance, the
// oversampling switch, recovery from non-finite input and the handling of
// unusable sample rates. Tests that show what a host hears drive the built
// module through the test host; tests that need the internal state use
// PluginTarnComp directly (through processAudio, so flush-to-zero and the
// lazy prepare/reset apply as in a host).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/latency_delay.h"
#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "host/vst_host.h"
#include "support/hosted_tarncomp.h"

namespace {

using tarn::PluginTarnComp;

constexpr int32_t kLatency = 31;
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

struct Stereo {
    std::vector<float> l;
    std::vector<float> r;
    explicit Stereo(size_t frames = 0) : l(frames, 0.0f), r(frames, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Programme material that drives the default settings into gain reduction:
// two partials and some noise per channel under a slow swell.
Stereo programme(size_t frames, float amplitude, uint32_t seed = 7) {
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double swell = 0.6 + 0.4 * std::sin(2.0 * kPi * 1.3 * t);
        s.l[i] = static_cast<float>(amplitude * swell *
                                    (0.7 * std::sin(2.0 * kPi * 220.0 * t) +
                                     0.2 * std::sin(2.0 * kPi * 1760.0 * t) + 0.1 * noise(rng)));
        s.r[i] = static_cast<float>(amplitude * swell *
                                    (0.7 * std::sin(2.0 * kPi * 330.0 * t + 0.5) +
                                     0.2 * std::sin(2.0 * kPi * 2500.0 * t) + 0.1 * noise(rng)));
    }
    return s;
}

Stereo sine(size_t frames, float amplitude, double hz) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(
            amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
        s.l[i] = v;
        s.r[i] = v;
    }
    return s;
}

// Odd block sizes 1..1023 from a fixed seed; enough to cover `frames`.
std::vector<int32_t> randomOddSizes(uint32_t seed, size_t frames) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> half(0, 511);
    std::vector<int32_t> sizes;
    size_t covered = 0;
    while (covered < frames) {
        sizes.push_back(2 * half(rng) + 1);
        covered += static_cast<size_t>(sizes.back());
    }
    return sizes;
}

// Runs `in` from frame `from` to `to` through `process`, cutting it into the
// given block sizes (cycled).
template <typename Process>
void runBlocks(const Stereo& in, Stereo& out, size_t from, size_t to,
               const std::vector<int32_t>& sizes, Process process) {
    size_t next = 0;
    for (size_t position = from; position < to;) {
        const auto count = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(sizes[next % sizes.size()]), to - position));
        ++next;
        float* inputs[2] = {const_cast<float*>(in.l.data() + position),
                            const_cast<float*>(in.r.data() + position)};
        float* outputs[2] = {out.l.data() + position, out.r.data() + position};
        process(inputs, outputs, count);
        position += static_cast<size_t>(count);
    }
}

void runDirect(PluginTarnComp& plugin, const Stereo& in, Stereo& out, size_t from, size_t to,
               const std::vector<int32_t>& sizes) {
    runBlocks(in, out, from, to, sizes, [&](float** inputs, float** outputs, int32_t count) {
        plugin.processAudio(inputs, outputs, count);
    });
}

Stereo runDirect(PluginTarnComp& plugin, const Stereo& in, const std::vector<int32_t>& sizes) {
    Stereo out(in.size());
    runDirect(plugin, in, out, 0, in.size(), sizes);
    return out;
}

using Hosted = testsupport::HostedTarnComp;

Hosted openTarnComp(const std::vector<std::pair<int32_t, float>>& parameters = {},
                    float rate = static_cast<float>(kRate)) {
    return testsupport::openTarnComp(parameters, rate);
}

void runHosted(testhost::Instance& instance, const Stereo& in, Stereo& out, size_t from, size_t to,
               const std::vector<int32_t>& sizes) {
    runBlocks(in, out, from, to, sizes, [&](float** inputs, float** outputs, int32_t count) {
        instance.process(inputs, outputs, count);
    });
}

Stereo runHosted(testhost::Instance& instance, const Stereo& in,
                 const std::vector<int32_t>& sizes) {
    Stereo out(in.size());
    runHosted(instance, in, out, 0, in.size(), sizes);
    return out;
}

// Index of the first frame where the two signals differ bit-wise, or -1.
int64_t firstDifference(const Stereo& a, const Stereo& b, size_t from = 0,
                        size_t to = std::numeric_limits<size_t>::max()) {
    to = std::min({to, a.size(), b.size()});
    for (size_t i = from; i < to; ++i) {
        if (a.l[i] != b.l[i] || a.r[i] != b.r[i]) return static_cast<int64_t>(i);
    }
    return -1;
}

float maxStep(const std::vector<float>& x, size_t from, size_t to) {
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    }
    return step;
}

// --- Gains, mix and power -----------------------------------------------

TEST(SignalPath, DefaultSteadyStateIsTheCoreOutputAtUnityGain) {
    PluginTarnComp plugin;
    const Stereo in = programme(22050, 0.9f);
    const Stereo out = runDirect(plugin, in, {512});

    // The same input through a lone core with the same settings.
    tarn::CompressorCore core;
    core.reset();
    const tarn::BlockSettings settings = plugin.blockSettingsFrom(plugin.readParameters(), 0);
    float grMax = 0.0f;
    for (size_t i = 0; i < in.size(); ++i) {
        float wL;
        float wR;
        core.processFrame(in.l[i], in.r[i], settings, &grMax, wL, wR);
        const float dL = i >= kLatency ? in.l[i - kLatency] : 0.0f;
        const float dR = i >= kLatency ? in.r[i - kLatency] : 0.0f;
        // Unity gains leave the wet signal, up to the rounding of the
        // output stage's blends with the dry signal.
        ASSERT_NEAR(out.l[i], wL, 4e-7f * (std::fabs(wL) + std::fabs(dL))) << "frame " << i;
        ASSERT_NEAR(out.r[i], wR, 4e-7f * (std::fabs(wR) + std::fabs(dR))) << "frame " << i;
    }
    EXPECT_GT(grMax, 3.0f) << "the test signal should be compressed";
    EXPECT_GT(plugin.meterGrDb, 1.0f);
}

TEST(SignalPath, PowerOffPassesTheInputDelayedBy31FramesExactly) {
    const Stereo in = programme(8192, 0.9f);
    Hosted hosted = openTarnComp({{tarn::kPower, 0.0f}});
    ASSERT_TRUE(hosted.instance);
    const Stereo out = runHosted(*hosted.instance, in, {333});
    for (size_t i = 0; i < in.size(); ++i) {
        const float wantL = i >= kLatency ? in.l[i - kLatency] : 0.0f;
        const float wantR = i >= kLatency ? in.r[i - kLatency] : 0.0f;
        ASSERT_EQ(out.l[i], wantL) << "frame " << i;
        ASSERT_EQ(out.r[i], wantR) << "frame " << i;
    }
}

TEST(SignalPath, PowerSwitchedOffWhileRunningGlidesToTheExactDryPath) {
    const size_t frames = 3 * 44100;
    const Stereo in = programme(frames, 0.9f);
    Hosted hosted = openTarnComp();
    ASSERT_TRUE(hosted.instance);
    Stereo out(frames);
    runHosted(*hosted.instance, in, out, 0, 4410, {441});
    hosted.instance->setParameter(tarn::kPower, 0.0f);
    runHosted(*hosted.instance, in, out, 4410, frames, {441});

    // The 20 ms glide decays below the smallest normal number within
    // two seconds; flush-to-zero then ends it at exactly 0.
    const size_t exactFrom = 4410 + 2 * 44100;
    for (size_t i = exactFrom; i < frames; ++i) {
        ASSERT_EQ(out.l[i], in.l[i - kLatency]) << "frame " << i;
        ASSERT_EQ(out.r[i], in.r[i - kLatency]) << "frame " << i;
    }
    // No click where the glide starts.
    EXPECT_LT(maxStep(out.l, 4300, 6000), 1.5f * maxStep(out.l, 2000, 4410) + 0.01f);
}

TEST(SignalPath, MixZeroIsTheDelayedInputTimesInputAndOutputGain) {
    PluginTarnComp plugin;
    ASSERT_TRUE(plugin.setParameterPlain(tarn::kMix, 0.0f));
    ASSERT_TRUE(plugin.setParameterPlain(tarn::kInput, -6.0f));
    ASSERT_TRUE(plugin.setParameterPlain(tarn::kVolume, 7.5f));
    const Stereo in = programme(8192, 0.9f);
    const Stereo out = runDirect(plugin, in, {256});

    const float inputGain = std::pow(10.0f, 0.05f * plugin.parameterPlain(tarn::kInput));
    const float volume = 0.2f * plugin.parameterPlain(tarn::kVolume);
    const float outputGain = volume * volume;
    EXPECT_NEAR(inputGain, 0.501187f, 1e-5f);
    EXPECT_NEAR(outputGain, 2.25f, 1e-5f);
    for (size_t i = 0; i < in.size(); ++i) {
        const float dL = i >= kLatency ? in.l[i - kLatency] : 0.0f;
        const float dR = i >= kLatency ? in.r[i - kLatency] : 0.0f;
        const float wantL = dL * inputGain * outputGain;
        const float wantR = dR * inputGain * outputGain;
        ASSERT_NEAR(out.l[i], wantL, 5e-7f * std::fabs(dL)) << "frame " << i;
        ASSERT_NEAR(out.r[i], wantR, 5e-7f * std::fabs(dR)) << "frame " << i;
    }
}

TEST(SignalPath, VolumeZeroIsSilenceAndVolumeTenIsFourTimesUnity) {
    const Stereo in = programme(8192, 0.9f);
    Hosted unity = openTarnComp({{tarn::kVolume, 0.5f}});
    Hosted muted = openTarnComp({{tarn::kVolume, 0.0f}});
    Hosted loud = openTarnComp({{tarn::kVolume, 1.0f}});
    ASSERT_TRUE(unity.instance && muted.instance && loud.instance);
    const Stereo atUnity = runHosted(*unity.instance, in, {512});
    const Stereo atZero = runHosted(*muted.instance, in, {512});
    const Stereo atTen = runHosted(*loud.instance, in, {512});
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(atZero.l[i], 0.0f) << "frame " << i;
        ASSERT_EQ(atZero.r[i], 0.0f) << "frame " << i;
        // The volume acts after the core, so the compression is the same.
        ASSERT_NEAR(atTen.l[i], 4.0f * atUnity.l[i], 2e-6f) << "frame " << i;
        ASSERT_NEAR(atTen.r[i], 4.0f * atUnity.r[i], 2e-6f) << "frame " << i;
    }
}

TEST(SignalPath, MidSideWithIdenticalChannelsLeavesTheSideChannelSilent) {
    PluginTarnComp plugin;
    ASSERT_TRUE(plugin.storeNormalized(tarn::kStereo, 1.0f));  // M/S
    Stereo in = programme(16384, 1.0f);
    in.r = in.l;
    const Stereo out = runDirect(plugin, in, {512});

    const tarn::ChannelState& side = plugin.cores[plugin.activeCore].channel[1];
    EXPECT_EQ(side.envelope, 0.0f);
    EXPECT_EQ(side.satPrevOut, 0.0f);
    EXPECT_EQ(side.gain, 1.0f);
    EXPECT_GT(plugin.largestGr, 1.0f) << "the mid channel should be compressed";
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out.l[i], out.r[i]) << "frame " << i;
}

TEST(SignalPath, InPlaceProcessingEqualsSeparateBuffers) {
    for (const float oversample : {0.0f, 1.0f}) {
        SCOPED_TRACE(oversample);
        const Stereo in = programme(6000, 0.9f);
        Hosted separate = openTarnComp({{tarn::kOversample, oversample}});
        Hosted inPlace = openTarnComp({{tarn::kOversample, oversample}});
        ASSERT_TRUE(separate.instance && inPlace.instance);
        const Stereo want = runHosted(*separate.instance, in, {257});
        Stereo buffers = in;
        runBlocks(buffers, buffers, 0, buffers.size(), {257},
                  [&](float** inputs, float**, int32_t count) {
                      inPlace.instance->process(inputs, inputs, count);
                  });
        EXPECT_EQ(firstDifference(want, buffers), -1);
    }
}

// --- Block-split invariance ---------------------------------------------

TEST(SignalPath, OutputDoesNotDependOnHowTheSignalIsCutIntoBlocks) {
    struct Case {
        const char* name;
        float oversample;
        float stereo;
        float sidechain;
    };
    const Case cases[] = {
        {"Link, 1x", 0.0f, 0.5f, 0.0f},
        {"M/S, 2x", 1.0f, 1.0f, 0.4f},
        {"Dual, 2x", 1.0f, 0.0f, 1.0f},
    };
    const uint32_t seed = 20240611;
    const Stereo in = programme(30000, 0.9f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", block seed " + std::to_string(seed));
        const std::vector<std::pair<int32_t, float>> parameters = {
            {tarn::kOversample, c.oversample},
            {tarn::kStereo, c.stereo},
            {tarn::kSidechainHpf, c.sidechain}};
        Hosted whole = openTarnComp(parameters);
        Hosted cut = openTarnComp(parameters);
        ASSERT_TRUE(whole.instance && cut.instance);
        const Stereo a = runHosted(*whole.instance, in, {static_cast<int32_t>(in.size())});
        const Stereo b = runHosted(*cut.instance, in, randomOddSizes(seed, in.size()));
        EXPECT_EQ(firstDifference(a, b), -1);
    }
}

// --- Oversampling switch ------------------------------------------------

// The switch as the unit operations define it: the outgoing core alone for
// 128 frames while the incoming one warms up, the channel state copied
// again, a linear fade with weight (J - 128) / 512, then the incoming core
// alone. Each core runs with the settings made for its own rate. Default
// controls (unity gains, full mix, power on) make the output stage
// fma(1, fma(1, w - d, d) - d, d).
Stereo modelSwitch(tarn::CompressorCore outgoing, const tarn::LatencyDelay dryBefore[2],
                   const tarn::BlockSettings& outgoingSettings,
                   const tarn::BlockSettings& incomingSettings, int32_t incomingOversample,
                   const Stereo& in, size_t from, size_t to) {
    tarn::CompressorCore incoming;
    incoming.reset();
    incoming.oversample = incomingOversample;
    incoming.copyChannelState(outgoing);
    tarn::LatencyDelay dry[2] = {dryBefore[0], dryBefore[1]};
    Stereo out(to - from);
    float grMax = 0.0f;
    for (size_t i = from; i < to; ++i) {
        const auto j = static_cast<int32_t>(i - from);
        float wL;
        float wR;
        if (j < 640) {
            outgoing.processFrame(in.l[i], in.r[i], outgoingSettings, &grMax, wL, wR);
            float nL;
            float nR;
            incoming.processFrame(in.l[i], in.r[i], incomingSettings, nullptr, nL, nR);
            if (j == 127) incoming.copyChannelState(outgoing);
            if (j >= 128) {
                const float f = static_cast<float>(j - 128) / 512.0f;
                wL = std::fma(f, nL - wL, wL);
                wR = std::fma(f, nR - wR, wR);
            }
        } else {
            incoming.processFrame(in.l[i], in.r[i], incomingSettings, &grMax, wL, wR);
        }
        const float dL = dry[0].process(in.l[i], kLatency);
        const float dR = dry[1].process(in.r[i], kLatency);
        out.l[j] = std::fma(1.0f, std::fma(1.0f, wL - dL, dL) - dL, dL);
        out.r[j] = std::fma(1.0f, std::fma(1.0f, wR - dR, dR) - dR, dR);
    }
    return out;
}

TEST(OversamplingSwitch, FollowsWarmUpCrossfadeAndHandOverFrameByFrame) {
    for (const int32_t wanted : {1, 0}) {
        SCOPED_TRACE(wanted ? "off to 2x" : "2x to off");
        const size_t preroll = 5001;
        const size_t frames = preroll + 3000;
        const Stereo in = programme(frames, 0.9f);

        PluginTarnComp plugin;
        ASSERT_TRUE(plugin.storeNormalized(tarn::kOversample, wanted ? 0.0f : 1.0f));
        Stereo out(frames);
        runDirect(plugin, in, out, 0, preroll, {97, 131});
        const tarn::CompressorCore outgoing = plugin.cores[plugin.activeCore];
        const tarn::LatencyDelay dry[2] = {plugin.dryDelay[0], plugin.dryDelay[1]};
        ASSERT_EQ(outgoing.oversample, 1 - wanted);
        const tarn::BlockSettings outgoingSettings =
            plugin.blockSettingsFrom(plugin.readParameters(), 1 - wanted);
        const tarn::BlockSettings incomingSettings =
            plugin.blockSettingsFrom(plugin.readParameters(), wanted);
        // The two rates must really get different coefficients, or the
        // hand-over inside a block would show nothing.
        ASSERT_NE(outgoingSettings.attackCoeff, incomingSettings.attackCoeff);

        ASSERT_TRUE(plugin.storeNormalized(tarn::kOversample, static_cast<float>(wanted)));
        // Odd blocks; the switch ends (frame 640) inside a 211-frame block.
        runDirect(plugin, in, out, preroll, frames, {211, 77});
        EXPECT_EQ(plugin.cores[plugin.activeCore].oversample, wanted);
        EXPECT_EQ(plugin.switchPhase, tarn::SpanPhase::HeardOnly);

        const Stereo want = modelSwitch(outgoing, dry, outgoingSettings, incomingSettings, wanted,
                                        in, preroll, frames);
        for (size_t j = 0; j < want.size(); ++j) {
            ASSERT_EQ(out.l[preroll + j], want.l[j]) << "switch frame " << j;
            ASSERT_EQ(out.r[preroll + j], want.r[j]) << "switch frame " << j;
        }
    }
}

TEST(OversamplingSwitch, OldCoreAloneFor128FramesThenFadeWithoutAJump) {
    const size_t preroll = 4411;
    const size_t frames = preroll + 4000;
    const Stereo in = sine(frames, 0.8f, 1000.0);
    const std::vector<int32_t> sizes = randomOddSizes(99, frames);

    Hosted steady = openTarnComp();
    Hosted switching = openTarnComp();
    ASSERT_TRUE(steady.instance && switching.instance);
    const Stereo reference = runHosted(*steady.instance, in, sizes);
    Stereo out(frames);
    runHosted(*switching.instance, in, out, 0, preroll, {static_cast<int32_t>(preroll)});
    switching.instance->setParameter(tarn::kOversample, 1.0f);
    runHosted(*switching.instance, in, out, preroll, frames, {63, 129, 255});

    // Frames 0..127 of the switch come from the old core alone; frame 128
    // has fade weight 0; the new core is first heard at frame 129.
    EXPECT_EQ(firstDifference(out, reference, 0, preroll + 129), -1);
    const int64_t first = firstDifference(out, reference, preroll);
    EXPECT_GE(first, static_cast<int64_t>(preroll + 129));
    EXPECT_LT(first, static_cast<int64_t>(preroll + 640));
    // Continuous: no step larger than the steady signal's own.
    const float steadyStep = maxStep(reference.l, preroll - 2000, preroll);
    EXPECT_LE(maxStep(out.l, preroll, preroll + 1000), 1.1f * steadyStep);
    EXPECT_LE(maxStep(out.r, preroll, preroll + 1000), 1.1f * steadyStep);
}

TEST(OversamplingSwitch, RolesFlipAfterExactly640Frames) {
    for (const size_t firstPart : {639u, 640u}) {
        PluginTarnComp plugin;
        const Stereo in = programme(2000, 0.5f);
        Stereo out(in.size());
        runDirect(plugin, in, out, 0, 100, {100});
        ASSERT_TRUE(plugin.storeNormalized(tarn::kOversample, 1.0f));
        runDirect(plugin, in, out, 100, 100 + firstPart, {101, 37});
        if (firstPart == 639) {
            EXPECT_EQ(plugin.activeCore, 0);
            EXPECT_EQ(plugin.switchPhase, tarn::SpanPhase::Crossfade);
            EXPECT_EQ(plugin.switchCounter, 639);
        } else {
            EXPECT_EQ(plugin.activeCore, 1);
            EXPECT_EQ(plugin.switchPhase, tarn::SpanPhase::HeardOnly);
            EXPECT_EQ(plugin.switchCounter, 0);
            EXPECT_EQ(plugin.cores[1].oversample, 1);
        }
    }
}

TEST(OversamplingSwitch, ChangeDuringASwitchStartsTheNextOneAfterItEnds) {
    PluginTarnComp plugin;
    const Stereo in = programme(3000, 0.5f);
    Stereo out(in.size());
    runDirect(plugin, in, out, 0, 64, {64});
    ASSERT_TRUE(plugin.storeNormalized(tarn::kOversample, 1.0f));
    runDirect(plugin, in, out, 64, 364, {100});
    ASSERT_TRUE(plugin.storeNormalized(tarn::kOversample, 0.0f));  // back, mid-switch
    // The first switch ends with frame 703, inside the block 664..753.
    runDirect(plugin, in, out, 364, 754, {100});
    EXPECT_EQ(plugin.activeCore, 1);
    EXPECT_EQ(plugin.cores[1].oversample, 1);
    EXPECT_EQ(plugin.switchPhase, tarn::SpanPhase::HeardOnly);
    // The next block starts the switch back, which takes its own 640 frames.
    runDirect(plugin, in, out, 754, 754 + 639, {100});
    EXPECT_NE(plugin.switchPhase, tarn::SpanPhase::HeardOnly);
    runDirect(plugin, in, out, 754 + 639, 754 + 640, {1});
    EXPECT_EQ(plugin.switchPhase, tarn::SpanPhase::HeardOnly);
    EXPECT_EQ(plugin.activeCore, 0);
    EXPECT_EQ(plugin.cores[0].oversample, 0);
}

TEST(OversamplingSwitch, SwitchEndingInsideABlockMatchesOneEndingAtABlockBoundary) {
    // After the hand-over the incoming core must run with the settings made
    // for its own rate. A block that starts after the switch gets them
    // anyway, so cutting the blocks differently around the end of the switch
    // must not change a single sample.
    const size_t preroll = 2048;
    const size_t frames = preroll + 4096;
    const Stereo in = programme(frames, 0.9f);
    const uint32_t seed = 5150;
    SCOPED_TRACE("block seed " + std::to_string(seed));

    const std::vector<std::vector<int32_t>> cuts = {
        {4096},                                 // ends mid-block
        {640, 3456},                            // ends at a block boundary
        randomOddSizes(seed, frames - preroll)  // ends wherever
    };
    std::vector<Stereo> outputs;
    for (const auto& sizes : cuts) {
        Hosted hosted = openTarnComp();
        ASSERT_TRUE(hosted.instance);
        Stereo out(frames);
        runHosted(*hosted.instance, in, out, 0, preroll, {512});
        hosted.instance->setParameter(tarn::kOversample, 1.0f);
        runHosted(*hosted.instance, in, out, preroll, frames, sizes);
        outputs.push_back(out);
    }
    EXPECT_EQ(firstDifference(outputs[0], outputs[1]), -1);
    EXPECT_EQ(firstDifference(outputs[0], outputs[2]), -1);
}

TEST(OversamplingSwitch, LatencyStays31FramesBeforeDuringAndAfter) {
    const size_t preroll = 1024;
    const size_t frames = preroll + 2200;
    const float height = 0.01f;  // far below the threshold: no gain reduction
    // Impulses before the switch, in the warm-up, in the fade, at the end of
    // the switch and after it.
    const int64_t offsets[] = {-600, -200, 40, 300, 560, 700, 1000, 1500, 2000};
    Stereo in(frames);
    for (const int64_t offset : offsets) {
        const auto at = static_cast<size_t>(static_cast<int64_t>(preroll) + offset);
        in.l[at] = height;
        in.r[at] = -height;
    }
    Hosted hosted = openTarnComp();
    ASSERT_TRUE(hosted.instance);
    Stereo out(frames);
    runHosted(*hosted.instance, in, out, 0, preroll, {101});
    hosted.instance->setParameter(tarn::kOversample, 1.0f);
    runHosted(*hosted.instance, in, out, preroll, frames, randomOddSizes(3, frames));

    for (const int64_t offset : offsets) {
        SCOPED_TRACE("impulse at switch frame " + std::to_string(offset));
        const auto at = static_cast<size_t>(static_cast<int64_t>(preroll) + offset);
        size_t peakL = at;
        size_t peakR = at;
        for (size_t i = at; i < at + 64; ++i) {
            if (std::fabs(out.l[i]) > std::fabs(out.l[peakL])) peakL = i;
            if (std::fabs(out.r[i]) > std::fabs(out.r[peakR])) peakR = i;
        }
        EXPECT_EQ(peakL, at + kLatency);
        EXPECT_EQ(peakR, at + kLatency);
        EXPECT_NEAR(out.l[at + kLatency], height, 0.1f * height);
        EXPECT_NEAR(out.r[at + kLatency], -height, 0.1f * height);
    }
}

// --- Reset and preparation -----------------------------------------------

TEST(SignalPath, ResetPutsTheSmoothedControlsExactlyAtTheirTargets) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, float>> plain;
        float outputGain;
        float inputGain;
        float mix;
        float power;
    };
    const Case cases[] = {
        {"defaults", {}, 1.0f, 1.0f, 1.0f, 1.0f},
        {"power off", {{tarn::kPower, 0.0f}}, 1.0f, 1.0f, 1.0f, 0.0f},
        {"volume 10, mix 0", {{tarn::kVolume, 10.0f}, {tarn::kMix, 0.0f}}, 4.0f, 1.0f, 0.0f, 1.0f},
        {"volume 0, input +24 dB",
         {{tarn::kVolume, 0.0f}, {tarn::kInput, 24.0f}},
         0.0f,
         std::pow(10.0f, 0.05f * 24.0f),
         1.0f,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginTarnComp plugin;
        const Stereo warm = programme(1000, 0.5f);
        runDirect(plugin, warm, {1000});  // leave the defaults' state behind
        for (const auto& [index, value] : c.plain) {
            ASSERT_TRUE(plugin.setParameterPlain(index, value));
        }
        plugin.reset();
        EXPECT_EQ(plugin.smoothed[tarn::kOutputGainLane], c.outputGain);
        EXPECT_EQ(plugin.smoothed[tarn::kInputGainLane], c.inputGain);
        EXPECT_EQ(plugin.smoothed[tarn::kMixLane], c.mix);
        EXPECT_EQ(plugin.smoothed[tarn::kPowerLane], c.power);
        // At their targets the controls do not move at all while audio runs.
        runDirect(plugin, warm, {333});
        EXPECT_EQ(plugin.smoothed[tarn::kOutputGainLane], c.outputGain);
        EXPECT_EQ(plugin.smoothed[tarn::kInputGainLane], c.inputGain);
        EXPECT_EQ(plugin.smoothed[tarn::kMixLane], c.mix);
        EXPECT_EQ(plugin.smoothed[tarn::kPowerLane], c.power);
    }
}

TEST(SignalPath, ControlsGlideWithA20MillisecondTimeConstant) {
    // One time constant (882 frames at 44.1 kHz) after the change, each
    // control has gone 1 - 1/e of the way; how the frames are cut into
    // blocks does not matter.
    PluginTarnComp whole;
    PluginTarnComp cut;
    const Stereo in = programme(882, 0.5f);
    for (PluginTarnComp* plugin : {&whole, &cut}) {
        runDirect(*plugin, in, {64});  // prepared and reset at the defaults
        ASSERT_TRUE(plugin->setParameterPlain(tarn::kVolume, 10.0f));
        ASSERT_TRUE(plugin->setParameterPlain(tarn::kInput, 20.0f));
        ASSERT_TRUE(plugin->setParameterPlain(tarn::kMix, 0.0f));
        ASSERT_TRUE(plugin->setParameterPlain(tarn::kPower, 0.0f));
    }
    runDirect(whole, in, {882});
    runDirect(cut, in, randomOddSizes(8, in.size()));
    const float way = 1.0f - std::exp(-1.0f);
    EXPECT_NEAR(whole.smoothed[tarn::kOutputGainLane], 1.0f + 3.0f * way, 2e-4f);
    EXPECT_NEAR(whole.smoothed[tarn::kInputGainLane], 1.0f + 9.0f * way, 6e-4f);
    EXPECT_NEAR(whole.smoothed[tarn::kMixLane], 1.0f - way, 1e-4f);
    EXPECT_NEAR(whole.smoothed[tarn::kPowerLane], 1.0f - way, 1e-4f);
    EXPECT_EQ(cut.smoothed[tarn::kOutputGainLane], whole.smoothed[tarn::kOutputGainLane]);
    EXPECT_EQ(cut.smoothed[tarn::kInputGainLane], whole.smoothed[tarn::kInputGainLane]);
    EXPECT_EQ(cut.smoothed[tarn::kMixLane], whole.smoothed[tarn::kMixLane]);
    EXPECT_EQ(cut.smoothed[tarn::kPowerLane], whole.smoothed[tarn::kPowerLane]);
}

TEST(SignalPath, ControlsComeToRestAndStayThere) {
    // A glide ends where one more smoothing step changes nothing: up to a
    // few hundred steps of the float grid short of the target (the step is
    // 0.11 % of the distance at 44.1 kHz). From then on the controls hold still,
    // block after block (what lets a settled block skip the smoothing).
    PluginTarnComp plugin;
    const Stereo in = programme(4096, 0.5f);
    runDirect(plugin, in, {512});
    ASSERT_TRUE(plugin.setParameterPlain(tarn::kVolume, 7.3f));
    ASSERT_TRUE(plugin.setParameterPlain(tarn::kInput, -7.0f));
    ASSERT_TRUE(plugin.setParameterPlain(tarn::kMix, 37.0f));
    for (int second = 0; second < 3; ++second) runDirect(plugin, programme(44100, 0.5f), {512});
    const float rest[4] = {plugin.smoothed[tarn::kOutputGainLane],
                           plugin.smoothed[tarn::kInputGainLane], plugin.smoothed[tarn::kMixLane],
                           plugin.smoothed[tarn::kPowerLane]};
    const float targets[4] = {std::pow(0.2f * 7.3f, 2.0f), std::pow(10.0f, -0.35f), 0.37f, 1.0f};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(rest[lane], targets[lane], 1e-4f * targets[lane]) << "lane " << lane;
    }
    runDirect(plugin, in, {512, 77, 1});
    EXPECT_EQ(plugin.smoothed[tarn::kOutputGainLane], rest[0]);
    EXPECT_EQ(plugin.smoothed[tarn::kInputGainLane], rest[1]);
    EXPECT_EQ(plugin.smoothed[tarn::kMixLane], rest[2]);
    EXPECT_EQ(plugin.smoothed[tarn::kPowerLane], rest[3]);
}

TEST(SignalPath, ResetStartsTheWantedOversamplingWithoutASwitch) {
    PluginTarnComp plugin;
    ASSERT_TRUE(plugin.storeNormalized(tarn::kOversample, 1.0f));
    plugin.reset();
    EXPECT_EQ(plugin.activeCore, 0);
    EXPECT_EQ(plugin.cores[0].oversample, 1);
    const Stereo in = programme(512, 0.5f);
    runDirect(plugin, in, {512});
    EXPECT_EQ(plugin.switchPhase, tarn::SpanPhase::HeardOnly);
    EXPECT_EQ(plugin.activeCore, 0);
}

// The host's rate as every adapter hands it over (setSampleRate), then the
// activation that prepares for it.
TEST(SignalPath, PrepareKeepsTheLastGoodRateAndLimitsImplausibleOnes) {
    struct Case {
        double rate;
        float dspRate;
        int32_t meterInterval;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {48000.0, 48000.0f, 1600}, {22050.0, 22050.0f, 735},     {0.0, 48000.0f, 1600},
        {-1.0, 48000.0f, 1600},    {nan, 48000.0f, 1600},        {inf, 48000.0f, 1600},
        {-inf, 48000.0f, 1600},    {1.0, 8000.0f, 266},          {1e9, 768000.0f, 25600},
        {1e-300, 8000.0f, 266},    {768000.0, 768000.0f, 25600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        PluginTarnComp plugin;
        plugin.setSampleRate(48000.0);
        plugin.activate();
        plugin.setSampleRate(c.rate);
        plugin.activate();
        EXPECT_EQ(plugin.dspSampleRate, c.dspRate);
        EXPECT_EQ(plugin.meterInterval, c.meterInterval);
        EXPECT_TRUE(plugin.announcePending) << "prepare ends with a reset";
    }
}

TEST(SignalPath, UnusableSampleRatesStillGiveFiniteOutput) {
    const float rates[] = {0.0f,
                           -1.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           1.0f,
                           1e9f};
    const Stereo in = programme(8192, 0.9f);
    for (const float rate : rates) {
        for (const float oversample : {0.0f, 1.0f}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + ", oversample " +
                         std::to_string(oversample));
            Hosted hosted = openTarnComp({{tarn::kOversample, oversample}}, rate);
            ASSERT_TRUE(hosted.instance);
            Stereo out(in.size());
            runHosted(*hosted.instance, in, out, 0, 4096, {512});
            hosted.instance->setParameter(tarn::kOversample, 1.0f - oversample);
            runHosted(*hosted.instance, in, out, 4096, in.size(), {512});
            for (size_t i = 0; i < in.size(); ++i) {
                ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "frame " << i;
            }
            const float meter = hosted.instance->getParameter(tarn::kGrMeter);
            EXPECT_TRUE(meter >= 0.0f && meter <= 1.0f) << meter;
        }
    }
}

TEST(SignalPath, BlocksWithoutTwoChannelsChangeNothing) {
    PluginTarnComp plugin;
    plugin.prepare(kRate, 64);
    std::vector<float> inL(64, 0.5f);
    std::vector<float> inR(64, 0.5f);
    std::vector<float> outL(64, 7.0f);
    std::vector<float> outR(64, 7.0f);
    const float* inputs[2] = {inL.data(), inR.data()};
    const float* inputsWithHole[2] = {inL.data(), nullptr};
    float* outputs[2] = {outL.data(), outR.data()};
    float* outputsWithHole[2] = {outL.data(), nullptr};

    zor::AudioBlock oneInput;
    oneInput.inputs = inputs;
    oneInput.outputs = outputs;
    oneInput.numInputs = 1;
    oneInput.numOutputs = 2;
    oneInput.numSamples = 64;
    zor::AudioBlock oneOutput = oneInput;
    oneOutput.numInputs = 2;
    oneOutput.numOutputs = 1;
    zor::AudioBlock noInputs = oneOutput;
    noInputs.numOutputs = 2;
    noInputs.inputs = nullptr;
    zor::AudioBlock missingInput = noInputs;
    missingInput.inputs = inputsWithHole;
    zor::AudioBlock missingOutput = noInputs;
    missingOutput.inputs = inputs;
    missingOutput.outputs = outputsWithHole;

    for (zor::AudioBlock* block :
         {&oneInput, &oneOutput, &noInputs, &missingInput, &missingOutput}) {
        plugin.processBlock(*block);
    }
    EXPECT_TRUE(plugin.announcePending);
    EXPECT_EQ(plugin.meterSentGrDb, -1.0f);
    EXPECT_EQ(plugin.dryDelay[0].writePos, 0);
    EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float v) { return v == 7.0f; }));
    EXPECT_TRUE(std::all_of(outR.begin(), outR.end(), [](float v) { return v == 7.0f; }));
}

// --- Non-finite input ----------------------------------------------------

TEST(NonFiniteInput, OutputRecoversOnceTheBadSampleHasLeftTheDryDelay) {
    struct Case {
        float oversample;
        float stereo;
        const char* stereoName;
        float bad;
        bool left;
        bool right;
        int32_t switchFramesBefore;  // the bad sample arrives this far into a switch; -1: none
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Case> cases;
    for (const float oversample : {0.0f, 1.0f}) {
        cases.push_back({oversample, 0.0f, "Dual", nan, true, false, -1});
        cases.push_back({oversample, 0.0f, "Dual", -inf, false, true, -1});
        cases.push_back({oversample, 0.5f, "Link", inf, true, false, -1});
        cases.push_back({oversample, 0.5f, "Link", nan, true, true, -1});
        cases.push_back({oversample, 1.0f, "M/S", nan, false, true, -1});
        cases.push_back({oversample, 1.0f, "M/S", inf, true, true, -1});
        // Both cores running: in the warm-up and in the fade.
        cases.push_back({oversample, 0.5f, "Link", nan, true, false, 16});
        cases.push_back({oversample, 1.0f, "M/S", -inf, false, true, 272});
    }
    const size_t frames = 3 * 16384;
    const size_t badAt = 10000;  // inside the 64-frame block 9984..10047
    const size_t blockEnd = 10048;
    const Stereo clean = programme(frames, 0.9f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stereoName) + (c.oversample > 0.0f ? ", 2x, " : ", 1x, ") +
                     std::to_string(c.bad) + (c.left ? " left" : "") + (c.right ? " right" : "") +
                     ", switch frame " + std::to_string(c.switchFramesBefore));
        Stereo in = clean;
        if (c.left) in.l[badAt] = c.bad;
        if (c.right) in.r[badAt] = c.bad;
        const std::vector<std::pair<int32_t, float>> parameters = {
            {tarn::kOversample, c.oversample}, {tarn::kStereo, c.stereo}};
        Hosted hosted = openTarnComp(parameters);
        Hosted reference = openTarnComp(parameters);
        ASSERT_TRUE(hosted.instance && reference.instance);
        Stereo out(frames);
        Stereo want(frames);
        // 16 and 272 frames before the bad sample are block starts.
        const size_t switchAt =
            c.switchFramesBefore < 0 ? frames : badAt - static_cast<size_t>(c.switchFramesBefore);
        auto play = [&](testhost::Instance& instance, const Stereo& input, Stereo& output) {
            runHosted(instance, input, output, 0, switchAt, {64});
            instance.setParameter(tarn::kOversample, 1.0f - c.oversample);
            runHosted(instance, input, output, switchAt, frames, {64});
        };
        play(*hosted.instance, in, out);
        play(*reference.instance, clean, want);

        EXPECT_EQ(firstDifference(out, want, 0, badAt), -1);
        for (size_t i = std::max(blockEnd, badAt + kLatency + 1); i < frames; ++i) {
            ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "frame " << i;
        }
        // The compressor is working again: the tail is as loud as without
        // the bad sample.
        double power = 0.0;
        double wantPower = 0.0;
        for (size_t i = frames - 16384; i < frames; ++i) {
            power +=
                static_cast<double>(out.l[i]) * out.l[i] + static_cast<double>(out.r[i]) * out.r[i];
            wantPower += static_cast<double>(want.l[i]) * want.l[i] +
                         static_cast<double>(want.r[i]) * want.r[i];
        }
        EXPECT_NEAR(power / wantPower, 1.0, 0.05);
        const float meter = hosted.instance->getParameter(tarn::kGrMeter);
        EXPECT_TRUE(std::isfinite(meter));
    }
}

TEST(NonFiniteInput, LoudFiniteInputIsNeverTakenForABadSample) {
    // The recovery acts at block ends; had it fired, cutting the blocks
    // differently would change the output.
    PluginTarnComp whole;
    PluginTarnComp cut;
    for (PluginTarnComp* plugin : {&whole, &cut}) {
        ASSERT_TRUE(plugin->setParameterPlain(tarn::kInput, 24.0f));
        ASSERT_TRUE(plugin->storeNormalized(tarn::kOversample, 1.0f));
    }
    Stereo in = programme(20000, 1.0f);
    for (size_t i = 0; i < in.size(); ++i) {
        in.l[i] *= 1e4f;
        in.r[i] *= i % 2 ? -3e4f : 2e4f;
    }
    const Stereo a = runDirect(whole, in, {static_cast<int32_t>(in.size())});
    const Stereo b = runDirect(cut, in, randomOddSizes(17, in.size()));
    EXPECT_EQ(firstDifference(a, b), -1);
    EXPECT_TRUE(whole.cores[whole.activeCore].stateIsFinite());
}

}  // namespace

// --- Extreme finite input ------------------------------------------------

TEST(ExtremeInput, FiniteSamplesOfAnyMagnitudeGiveFiniteOutput) {
    // Past about 7.5e19 the saturator's square overflows; the core must
    // then sit at the saturator's limit instead of turning to NaN, in every
    // mode and at any input gain.
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, float>> parameters;
    };
    const std::vector<Case> cases = {
        {"Dual 1x", {{tarn::kStereo, 0.0f}}},
        {"Link 1x", {{tarn::kStereo, 0.5f}}},
        {"M/S 1x", {{tarn::kStereo, 1.0f}}},
        {"Dual 2x", {{tarn::kStereo, 0.0f}, {tarn::kOversample, 1.0f}}},
        {"Link 2x, side-chain filter", {{tarn::kOversample, 1.0f}, {tarn::kSidechainHpf, 0.4f}}},
        {"M/S 2x", {{tarn::kStereo, 1.0f}, {tarn::kOversample, 1.0f}}},
        {"Link 1x, input +24 dB", {{tarn::kInput, 1.0f}}},
        {"M/S 2x, input +24 dB, mix 50 %",
         {{tarn::kStereo, 1.0f},
          {tarn::kOversample, 1.0f},
          {tarn::kInput, 1.0f},
          {tarn::kMix, 0.5f}}},
    };
    const float largest = std::numeric_limits<float>::max();
    const std::vector<std::pair<float, float>> extremes = {
        {7.5e19f, 0.0f},    {1e20f, -1e20f},     {-3e25f, 0.1f},     {1e30f, 1e30f},
        {largest, largest}, {-largest, largest}, {largest, -largest}};
    const size_t frames = 4096;
    const size_t at = 1000;
    const Stereo clean = programme(frames, 0.5f);
    for (const Case& c : cases) {
        Hosted reference = openTarnComp(c.parameters);
        ASSERT_TRUE(reference.instance);
        const Stereo want = runHosted(*reference.instance, clean, {256});
        for (const auto& [left, right] : extremes) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(left) + " / " +
                         std::to_string(right));
            Stereo in = clean;
            in.l[at] = left;
            in.r[at] = right;
            Hosted hosted = openTarnComp(c.parameters);
            ASSERT_TRUE(hosted.instance);
            const Stereo out = runHosted(*hosted.instance, in, {256});
            // (At 2x the half-band filters answer at once, if faintly.)
            EXPECT_EQ(firstDifference(out, want, 0, at), -1);
            for (size_t i = 0; i < frames; ++i) {
                ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << "frame " << i;
            }
        }
    }
}

TEST(ExtremeInput, PowerOffAndMixZeroPassTheDryPathWhateverTheWetPathHolds) {
    // A NaN or an infinity in one channel poisons both channels of a linked
    // or mid/side core for the rest of the block, and an infinite dry sample
    // is lost in any crossfade with it. None of that may reach the output
    // with power off or mix at 0 %: the bad sample comes out at its delayed
    // place as it went in, bits and all, and every other sample is what the
    // clean input gives. With power off, or mix at 0 % and unity gains, the
    // clean input gives the input delayed by 31 frames, bit for bit. The same
    // holds while an oversampling switch crossfades between the cores.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Bypass {
        const char* name;
        std::vector<std::pair<int32_t, float>> parameters;
        bool givesTheDelayedInput;
    };
    const Bypass bypasses[] = {
        {"power off", {{tarn::kPower, 0.0f}}, true},
        {"power off, volume 10, input +24 dB",
         {{tarn::kPower, 0.0f}, {tarn::kVolume, 1.0f}, {tarn::kInput, 1.0f}},
         true},
        {"mix 0", {{tarn::kMix, 0.0f}}, true},
        {"mix 0, volume 10, input +24 dB",
         {{tarn::kMix, 0.0f}, {tarn::kVolume, 1.0f}, {tarn::kInput, 1.0f}},
         false},
        {"mix 0, volume 3, input -12 dB",
         {{tarn::kMix, 0.0f}, {tarn::kVolume, 0.3f}, {tarn::kInput, 0.25f}},
         false},
    };
    const size_t frames = 2048;
    const size_t at = 700;
    // 252 frames into a switch: past the 128-frame warm-up, and the bad
    // sample leaves the delay while the cores are still crossfaded.
    const size_t switchAt = at - 252;
    const Stereo clean = programme(frames, 0.7f);
    auto sameBits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Bypass& bypass : bypasses) {
        for (const float stereo : {0.5f, 1.0f}) {
            for (const float oversample : {0.0f, 1.0f}) {
                for (const bool switching : {false, true}) {
                    std::vector<std::pair<int32_t, float>> parameters = bypass.parameters;
                    parameters.push_back({tarn::kStereo, stereo});
                    parameters.push_back({tarn::kOversample, oversample});
                    // Blocks of 64, so the switch starts at a block's start.
                    auto play = [&](const Stereo& in) {
                        Hosted hosted = openTarnComp(parameters);
                        Stereo out(frames);
                        if (!hosted.instance) return out;
                        const size_t firstPart = switching ? switchAt : frames;
                        runHosted(*hosted.instance, in, out, 0, firstPart, {64});
                        hosted.instance->setParameter(tarn::kOversample, 1.0f - oversample);
                        runHosted(*hosted.instance, in, out, firstPart, frames, {64});
                        return out;
                    };
                    const Stereo want = play(clean);
                    for (const float bad : {nan, inf, -inf}) {
                        SCOPED_TRACE(std::string(bypass.name) +
                                     (stereo < 1.0f ? ", Link" : ", M/S") +
                                     (oversample > 0.0f ? " 2x" : " 1x") +
                                     (switching ? ", switching, " : ", ") + std::to_string(bad));
                        Stereo in = clean;
                        in.l[at] = bad;
                        const Stereo out = play(in);
                        for (size_t i = 0; i < frames; ++i) {
                            const float wantL = i == at + kLatency ? bad : want.l[i];
                            ASSERT_TRUE(sameBits(out.l[i], wantL)) << "left, frame " << i;
                            ASSERT_TRUE(sameBits(out.r[i], want.r[i])) << "right, frame " << i;
                            if (bypass.givesTheDelayedInput && i >= kLatency) {
                                ASSERT_TRUE(sameBits(out.l[i], in.l[i - kLatency]))
                                    << "left, frame " << i;
                                ASSERT_TRUE(sameBits(out.r[i], in.r[i - kLatency]))
                                    << "right, frame " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

// --- One reading of the parameters per block -----------------------------

// Writes a parameter cell at the moment processBlock has read the cells, as
// a host's other thread may, once, in the block it is armed for: the block
// then runs from the snapshot read before the write.
class WriteAfterRead : public PluginTarnComp {
public:
    int32_t armedBlock = -1;
    int32_t index = 0;
    float value = 0.0f;
    int32_t blocks = 0;

    void processBlock(zor::AudioBlock& block) override {
        const tarn::ParameterSnapshot snapshot = readParameters();
        if (blocks++ == armedBlock) storeNormalized(index, value);
        runBlock(block, snapshot);
    }
};

TEST(ParameterSnapshot, AWriteWhileABlockRunsTakesEffectFromTheNextBlock) {
    // During an oversampling switch both cores' settings are made in one
    // block; the stereo mode must be the same for the encoder ahead of the
    // cores and the decoders behind them, whatever the host writes meanwhile.
    struct Case {
        const char* name;
        int32_t index;
        float from;
        float to;
    };
    const std::vector<Case> cases = {
        {"stereo M/S to Dual", tarn::kStereo, 1.0f, 0.0f},
        {"stereo Dual to M/S", tarn::kStereo, 0.0f, 1.0f},
        {"threshold", tarn::kThreshold, 0.2f, 1.0f},
        {"side-chain filter", tarn::kSidechainHpf, 0.0f, 1.0f},
        {"attack", tarn::kAttack, 0.5f, 0.0f},
    };
    const int32_t blockFrames = 128;
    const int32_t armed = 6;  // the switch starts at block 4: both cores run
    const Stereo in = programme(16 * blockFrames, 0.9f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAfterRead racing;
        WriteAfterRead between;  // the same write, after the block
        for (WriteAfterRead* plugin : {&racing, &between}) {
            plugin->storeNormalized(c.index, c.from);
            plugin->storeNormalized(tarn::kThreshold, c.index == tarn::kThreshold ? c.from : 0.8f);
            plugin->index = c.index;
            plugin->value = c.to;
        }
        racing.armedBlock = armed;
        Stereo outRacing(in.size());
        Stereo outBetween(in.size());
        for (int32_t b = 0; b < 16; ++b) {
            const size_t from = static_cast<size_t>(b * blockFrames);
            const size_t to = from + blockFrames;
            if (b == 4) {
                // A switch to 2x: blocks 4 to 8 run both cores.
                racing.storeNormalized(tarn::kOversample, 1.0f);
                between.storeNormalized(tarn::kOversample, 1.0f);
            }
            runDirect(racing, in, outRacing, from, to, {blockFrames});
            runDirect(between, in, outBetween, from, to, {blockFrames});
            if (b == armed) {
                // The write has landed in `racing` but not yet in `between`.
                between.storeNormalized(c.index, c.to);
            }
        }
        EXPECT_EQ(firstDifference(outRacing, outBetween), -1);
    }
}
