// The signal kernels: every kernel this processor can run gives the baseline
// kernel's samples bit for bit, in every mode and through every kind of
// block (switches, glides, mid/side, side-chain filter, bypass), and the
// scalar per-frame path's samples; the selection takes the kernel expected
// on this processor; and each kernel's forced module loads exactly where
// the processor has the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/halfband_filter.h"
#include "compressor/halfband_kernel_choice.h"
#include "compressor/halfband_kernels.h"
#include "compressor/latency_delay.h"
#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "compressor/signal_kernel.h"
#include "host/vst_host.h"

namespace {

using tarn::PluginTarnComp;

struct Write {
    int32_t index;
    float normalized;
};

// A run: the parameters before the first block, then writes that land
// between blocks at fixed block numbers.
struct Scenario {
    const char* name;
    std::vector<Write> initial;
    std::vector<std::pair<int32_t, Write>> later;  // block number, write
};

std::vector<float> noiseProgramme(size_t frames, uint32_t seed, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> out(frames);
    float slow = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        // A random walk for the level, so the detector attacks and releases.
        slow = 0.999f * slow + 0.001f * noise(rng);
        out[i] = amplitude * (0.5f + 8.0f * slow) * noise(rng);
    }
    return out;
}

// Interleaved output of one run of `scenario` on `kernel`.
std::vector<float> render(const tarn::SignalKernel& kernel, const Scenario& scenario) {
    PluginTarnComp plugin;
    plugin.kernel = &kernel;
    plugin.sampleRate = 48000.0;
    for (const Write& w : scenario.initial) plugin.storeNormalized(w.index, w.normalized);
    const size_t frames = 24000;
    const std::vector<float> left = noiseProgramme(frames, 11, 0.8f);
    const std::vector<float> right = noiseProgramme(frames, 12, 0.5f);
    std::vector<float> outL(frames);
    std::vector<float> outR(frames);
    std::mt19937 sizes(99);
    std::uniform_int_distribution<int32_t> size(1, 700);
    int32_t block = 0;
    for (size_t position = 0; position < frames; ++block) {
        for (const auto& [at, w] : scenario.later) {
            if (at == block) plugin.storeNormalized(w.index, w.normalized);
        }
        const auto count = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(size(sizes)), frames - position));
        float* inputs[2] = {const_cast<float*>(left.data() + position),
                            const_cast<float*>(right.data() + position)};
        float* outputs[2] = {outL.data() + position, outR.data() + position};
        plugin.processAudio(inputs, outputs, count);
        position += static_cast<size_t>(count);
    }
    std::vector<float> out;
    out.reserve(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        out.push_back(outL[i]);
        out.push_back(outR[i]);
    }
    return out;
}

const std::vector<Scenario>& scenarios() {
    using namespace tarn;
    static const std::vector<Scenario> all = {
        {"defaults", {}, {}},
        {"2x, M/S, side-chain filter",
         {{kOversample, 1.0f}, {kStereo, 1.0f}, {kSidechainHpf, 0.6f}, {kThreshold, 0.9f}},
         {}},
        {"dual, hard and fast",
         {{kStereo, 0.0f}, {kThreshold, 1.0f}, {kAttack, 0.0f}, {kRelease, 0.05f}},
         {}},
        {"switches both ways, in every stereo mode",
         {{kThreshold, 0.8f}},
         {{3, {kOversample, 1.0f}},
          {6, {kStereo, 1.0f}},
          {12, {kOversample, 0.0f}},
          {14, {kStereo, 0.0f}},
          {20, {kOversample, 1.0f}},
          {21, {kSidechainHpf, 1.0f}},
          {30, {kOversample, 0.0f}}}},
        {"glides of volume, input, mix and power",
         {{kThreshold, 0.7f}},
         {{2, {kVolume, 0.9f}},
          {4, {kInput, 0.95f}},
          {7, {kMix, 0.3f}},
          {9, {kPower, 0.0f}},
          {15, {kPower, 1.0f}},
          {18, {kMix, 0.0f}},
          {25, {kVolume, 0.0f}}}},
        {"power off and mix 0 from the start",
         {{kPower, 0.0f}, {kMix, 0.0f}},
         {{10, {kPower, 1.0f}}}},
    };
    return all;
}

TEST(Kernels, EverySupportedKernelGivesTheBaselineSamples) {
    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    ASSERT_GE(count, 1);
    ASSERT_TRUE(entries[0].supported) << "the baseline kernel runs everywhere";
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        const std::vector<float> want = render(*entries[0].kernel, scenario);
        for (int32_t k = 1; k < count; ++k) {
            if (!entries[k].supported) continue;
            SCOPED_TRACE(entries[k].kernel->name);
            const std::vector<float> got = render(*entries[k].kernel, scenario);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
        }
    }
}

// Linked, the kernels take the reduction of the louder envelope only. It
// must be the larger of the two channels' reductions bit for bit, with an
// envelope that is not a number (a poisoned channel, until the core is
// reset) reading as silence: the scalar core computes both and keeps the
// larger. Eight calls on silence from each pair of envelopes, then the
// gains, their glide steps and the largest reduction are compared.
TEST(Kernels, LinkedReductionIsTheLargerOfTheTwoChannels) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float envelopes[][2] = {
        {0.5f, 0.2f},  {0.2f, 0.5f},  {0.3f, 0.3f}, {nan, 0.5f},  {0.5f, nan},    {nan, nan},
        {0.0f, 1e-7f}, {-0.0f, 0.0f}, {inf, 0.25f}, {0.25f, inf}, {1e-6f, 2e-6f}, {3.0f, 0.01f},
    };
    tarn::BlockSettings settings{};
    settings.thresholdDb = -16.0f;
    settings.attackCoeff = 0.01f;
    settings.releaseCoeff = 0.0001f;
    settings.hpfCoeff = 1.0f;
    settings.dcCoeff = 0.9995f;
    settings.hpfOn = false;
    settings.stereoMode = tarn::StereoMode::Link;

    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    for (int32_t k = 0; k < count; ++k) {
        if (!entries[k].supported) continue;
        SCOPED_TRACE(entries[k].kernel->name);
        for (const auto& pair : envelopes) {
            SCOPED_TRACE(testing::Message() << pair[0] << ", " << pair[1]);
            tarn::CompressorCore reference;
            tarn::CompressorCore kernelCore;
            for (tarn::CompressorCore* core : {&reference, &kernelCore}) {
                core->reset();
                core->channel[0].envelope = pair[0];
                core->channel[1].envelope = pair[1];
                core->channel[0].gain = 0.7f;
                core->channel[1].gain = 0.9f;
            }
            float referenceGr = 0.0f;
            float out1;
            float out2;
            for (int i = 0; i < 8; ++i)
                reference.compressFrame(0.0f, 0.0f, settings, &referenceGr, out1, out2);

            float silence[8] = {};
            float outL[8];
            float outR[8];
            float smoothed[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            const float targets[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            tarn::LatencyDelay dry[2];
            float kernelGr = 0.0f;
            tarn::FrameSpan span;
            span.inL = silence;
            span.inR = silence;
            span.outL = outL;
            span.outR = outR;
            span.frames = 8;
            span.heard = &kernelCore;
            span.heardSettings = &settings;
            span.largestGr = &kernelGr;
            span.smoothed = smoothed;
            span.targets = targets;
            span.gliding = false;
            span.dryDelay = dry;
            entries[k].kernel->processSpan(span);

            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(std::memcmp(&kernelCore.channel[c].gain, &reference.channel[c].gain,
                                      sizeof(float)),
                          0)
                    << "channel " << c << ": " << kernelCore.channel[c].gain << " vs "
                    << reference.channel[c].gain;
                EXPECT_EQ(std::memcmp(&kernelCore.channel[c].gainStep,
                                      &reference.channel[c].gainStep, sizeof(float)),
                          0)
                    << "channel " << c;
            }
            EXPECT_EQ(std::memcmp(&kernelGr, &referenceGr, sizeof(float)), 0)
                << kernelGr << " vs " << referenceGr;
        }
    }
}

// --- Every kernel against the scalar per-frame path ----------------------

// Keeps a value within the finite range, a NaN staying a NaN: what the block
// processor does to every gain product before it meets a core or the mix.
float limited(float x) {
    const float largest = std::numeric_limits<float>::max();
    return x > largest ? largest : (x < -largest ? -largest : x);
}

struct ScalarRun {
    std::vector<float> left;
    std::vector<float> right;
    float largestGr = 0.0f;
};

// The block processor's frame step written out one frame at a time around
// the scalar core (CompressorCore::processFrame), for controls that do not
// move: input gain and the mid/side encoder ahead of the core, the 31-frame
// dry path, mix, volume and power behind it.
ScalarRun scalarReference(const tarn::BlockSettings& settings, int32_t oversample,
                          const float (&controls)[4], const std::vector<float>& inL,
                          const std::vector<float>& inR) {
    const float outputGain = controls[0];
    const float inputGain = controls[1];
    const float mix = controls[2];
    const float power = controls[3];
    tarn::CompressorCore core;
    core.reset();
    core.oversample = oversample;
    tarn::LatencyDelay dry[2];
    ScalarRun run;
    for (size_t i = 0; i < inL.size(); ++i) {
        float a = limited(inL[i] * inputGain);
        float b = limited(inR[i] * inputGain);
        if (settings.stereoMode == tarn::StereoMode::MidSide) {
            const float sum = a + b;
            const float difference = a - b;
            a = limited(sum * 0.5f);
            b = limited(difference * 0.5f);
        }
        float wet[2];
        core.processFrame(a, b, settings, &run.largestGr, wet[0], wet[1]);
        const float in[2] = {inL[i], inR[i]};
        float out[2];
        for (int c = 0; c < 2; ++c) {
            const float d = dry[c].process(in[c], tarn::kCoreLatencyFrames);
            const float withGain = limited(d * inputGain);
            const float mixed = std::fma(mix, wet[c] - withGain, withGain);
            out[c] = std::fma(power, mixed * outputGain - d, d);
        }
        run.left.push_back(out[0]);
        run.right.push_back(out[1]);
    }
    return run;
}

// Stereo mode x oversampling x side-chain filter x input level, each on every
// kernel this processor runs, against the scalar path bit for bit: the
// output samples and the largest gain reduction. The controls sit away from
// unity (input gain, volume, mix) so that every operation of the frame step
// shows in the bits; the levels reach from below the knee to far above full
// scale.
TEST(Kernels, EveryKernelGivesTheScalarFrameStepsSamples) {
    struct Level {
        const char* name;
        float amplitude;
    };
    const Level levels[] = {{"quiet", 0.01f}, {"loud", 0.5f}, {"hot", 4.0f}};
    const float stereoModes[] = {0.0f, 0.5f, 1.0f};  // Dual, Link, M/S
    const size_t frames = 6000;

    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    for (int32_t k = 0; k < count; ++k) {
        if (!entries[k].supported) continue;
        SCOPED_TRACE(entries[k].kernel->name);
        for (const float stereo : stereoModes) {
            for (const int32_t oversample : {0, 1}) {
                for (const float sidechain : {0.0f, 0.6f}) {
                    for (const Level& level : levels) {
                        SCOPED_TRACE(testing::Message()
                                     << "stereo " << stereo << ", oversample " << oversample
                                     << ", side-chain " << sidechain << ", " << level.name);
                        PluginTarnComp plugin(*entries[k].kernel);
                        plugin.setSampleRate(48000.0);
                        plugin.storeNormalized(tarn::kStereo, stereo);
                        plugin.storeNormalized(tarn::kOversample, static_cast<float>(oversample));
                        plugin.storeNormalized(tarn::kSidechainHpf, sidechain);
                        plugin.storeNormalized(tarn::kThreshold, 0.7f);
                        plugin.storeNormalized(tarn::kInput, 0.6f);
                        plugin.storeNormalized(tarn::kVolume, 0.6f);
                        plugin.storeNormalized(tarn::kMix, 0.8f);
                        plugin.activate();

                        const std::vector<float> inL = noiseProgramme(frames, 21, level.amplitude);
                        const std::vector<float> inR =
                            noiseProgramme(frames, 22, 0.7f * level.amplitude);
                        std::vector<float> outL(frames);
                        std::vector<float> outR(frames);
                        float largestGr = 0.0f;
                        for (size_t at = 0; at < frames; at += 500) {
                            const auto n = static_cast<int32_t>(std::min<size_t>(500, frames - at));
                            float* inputs[2] = {const_cast<float*>(inL.data() + at),
                                                const_cast<float*>(inR.data() + at)};
                            float* outputs[2] = {outL.data() + at, outR.data() + at};
                            plugin.processAudio(inputs, outputs, n);
                            largestGr = std::max(largestGr, plugin.largestGr);
                        }

                        float controls[4];
                        std::copy(std::begin(plugin.derived.targets),
                                  std::end(plugin.derived.targets), std::begin(controls));
                        const tarn::BlockSettings settings =
                            plugin.blockSettingsFrom(plugin.readParameters(), oversample);
                        const ScalarRun want =
                            scalarReference(settings, oversample, controls, inL, inR);
                        for (size_t i = 0; i < frames; ++i) {
                            ASSERT_EQ(std::memcmp(&outL[i], &want.left[i], sizeof(float)), 0)
                                << "frame " << i << ": " << outL[i] << " vs " << want.left[i];
                            ASSERT_EQ(std::memcmp(&outR[i], &want.right[i], sizeof(float)), 0)
                                << "frame " << i << ": " << outR[i] << " vs " << want.right[i];
                        }
                        EXPECT_EQ(largestGr, want.largestGr);
                        if (level.amplitude >= 0.5f) {
                            EXPECT_GT(largestGr, 1.0f) << "the level should be compressed";
                        }
                    }
                }
            }
        }
    }
}

// --- Which kernel a module runs --------------------------------------------

// A kernel's forced module, loaded (null, with a test failure, where it
// cannot be), and an instance of it, null where the module refuses one.
struct ForcedModule {
    std::unique_ptr<testhost::Module> module;
    std::unique_ptr<testhost::Instance> instance;
};

ForcedModule openForcedModule(const std::string& kernelName) {
    const std::string path =
        std::string(TARNCOMP_BUILT_MODULE_DIR) + "/TarnComp-kernel-" + kernelName + ".so";
    ForcedModule forced;
    testhost::LoadError error = testhost::LoadError::None;
    forced.module = testhost::Module::open(path, error);
    if (!forced.module) {
        ADD_FAILURE() << "cannot load " << path << ": " << testhost::describe(error);
        return forced;
    }
    forced.instance = testhost::Instance::create(*forced.module, testhost::HostScript{}, error);
    return forced;
}

// The script that runs the suite on a processor model names the kernel the
// selection must take there (TARNCOMP_EXPECTED_KERNEL: the fastest kernel the
// model runs, scripts/test-kernels.sh), so a wrong reading of the
// processor's features, which the other tests would follow, shows here. The
// forced modules of that kernel and of every slower one load, those of
// faster ones refuse. Without it (the plain suite), the fastest kernel the
// catalog finds supported is expected: the forced modules must still agree
// with the catalog.
TEST(Kernels, TheSelectionTakesTheKernelExpectedOnThisProcessor) {
    const char* named = std::getenv("TARNCOMP_EXPECTED_KERNEL");
    std::string fastest;
    if (named == nullptr || *named == '\0') {
        tarn::KernelEntry entries[tarn::kMaxKernels];
        const int32_t count = tarn::listKernels(entries);
        for (int32_t k = 0; k < count; ++k) {
            if (entries[k].supported) fastest = entries[k].kernel->name;
        }
    }
    const char* expected = fastest.empty() ? named : fastest.c_str();
    const tarn::SignalKernel* selected = tarn::selectedKernel();
    ASSERT_NE(selected, nullptr);
    EXPECT_STREQ(selected->name, expected);
    // The filters run the half-band set the selection names; a processor
    // with AVX2 has AVX, and the AVX set is then the one.
    EXPECT_EQ(tarn::activeHalfbandKernel(), tarn::selectedHalfbandKernel());
#if defined(__x86_64__)
    if (std::strcmp(expected, "avx2fma") == 0) {
        EXPECT_EQ(tarn::activeHalfbandKernel(), tarn::HalfbandKernel::Avx);
    }
#endif

    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    bool beyondExpected = false;
    for (int32_t k = 0; k < count; ++k) {
        const std::string name = entries[k].kernel->name;
        SCOPED_TRACE(name);
        const ForcedModule forced = openForcedModule(name);
        ASSERT_TRUE(forced.module);
        EXPECT_EQ(forced.instance != nullptr, !beyondExpected);
        if (name == expected) beyondExpected = true;
    }
    EXPECT_TRUE(beyondExpected) << expected << " is not a kernel of this architecture";
}

TEST(Kernels, ModulesForcedToAKernelLoadExactlyWhereTheProcessorHasIt) {
    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    for (int32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(entries[k].kernel->name);
        const ForcedModule forced = openForcedModule(entries[k].kernel->name);
        ASSERT_TRUE(forced.module);
        EXPECT_EQ(forced.instance != nullptr, entries[k].supported);
        if (!forced.instance) continue;
        testhost::Instance* instance = forced.instance.get();
        // It plays audio.
        instance->setSampleRate(44100.0f);
        instance->setBlockSize(64);
        instance->setMains(true);
        std::vector<float> in(64, 0.25f);
        std::vector<float> outL(64, -1.0f);
        std::vector<float> outR(64, -1.0f);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        instance->process(inputs, outputs, 64);
        EXPECT_EQ(outL[0], 0.0f);  // the latency
    }
}

}  // namespace
