// The processor driven as a host drives it: changes at their offsets, the
// bypass switch, program changes, the latency and the output changes, each
// compared bit for bit with the VST 2 module given the same changes at the
// same frames.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "compressor/parameter_table.h"
#include "vst3/component.h"
#include "vst3_fixture.h"

namespace {

using namespace vst3test;

constexpr int64_t kFrames = 6 * kBlock;

struct OffsetCase {
    const char* label;
    std::vector<Change> changes;
};

TEST(Vst3Processing, ChangesTakeEffectAtTheirOffsetsLikeVst2SplitThere) {
    // Offsets at the block's edges and inside it, several parameters in one
    // block, and a program change between parameter changes.
    const std::vector<OffsetCase> cases = {
        {"none", {}},
        {"first frame", {{0, tarn::kThreshold, 0.8f}, {0, tarn::kInput, 0.7f}}},
        {"inside", {{kBlock + 1, tarn::kThreshold, 0.9f}, {2 * kBlock + 300, tarn::kMix, 0.3f}}},
        {"last frame", {{2 * kBlock - 1, tarn::kVolume, 0.2f}}},
        {"several in one block",
         {{kBlock + 10, tarn::kThreshold, 0.9f},
          {kBlock + 10, tarn::kAttack, 0.1f},
          {kBlock + 200, tarn::kStereo, 1.0f},
          {kBlock + 201, tarn::kSidechainHpf, 0.6f},
          {kBlock + 511, tarn::kRelease, 0.0f}}},
        {"power off and on", {{700, tarn::kPower, 0.0f}, {2000, tarn::kPower, 1.0f}}},
        {"oversampling switch", {{300, tarn::kOversample, 1.0f}, {2500, tarn::kOversample, 0.0f}}},
        {"program changes",
         {{0, tarn::kThreshold, 0.6f}, {1000, kProgram, 3.0f}, {2100, kProgram, 5.0f}}},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto plugin = makePlugin();
        EXPECT_TRUE(renderVst3(*plugin, c.changes, kFrames) == renderVst2(c.changes, kFrames));
    }
}

TEST(Vst3Processing, BypassIsPowerUpsideDownWithTheSameRamp) {
    auto plugin = makePlugin();
    vst3::ParamID bypass = 0;
    ASSERT_TRUE(plugin->findParameterWithFlags(vst3::ParameterInfo::kIsBypass, bypass));
    vst3::ParamID power = 0;
    ASSERT_TRUE(plugin->findParameter("Power", power));

    std::vector<OutputPoint> sent;
    // The bypass switch is sent as the host sends it: its own identifier.
    vst3host::ParameterChanges changes;
    const Stereo& input = testSignal(kFrames);
    Stereo viaBypass{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (int64_t frame = 0; frame < kFrames; frame += kBlock) {
        changes.clear();
        if (frame == kBlock) changes.add(bypass, 100, 1.0);
        if (frame == 4 * kBlock) changes.add(bypass, 7, 0.0);
        const auto at = static_cast<size_t>(frame);
        float* in[2] = {const_cast<float*>(&input.left[at]), const_cast<float*>(&input.right[at])};
        float* out[2] = {&viaBypass.left[at], &viaBypass.right[at]};
        ASSERT_EQ(plugin->process(in, out, kBlock, &changes), vst3::kResultOk);
        if (frame == kBlock) {
            // The host learns that Power went off at the same offset.
            EXPECT_EQ(plugin->outputChanges().last(power, -1.0), 0.0);
        }
    }
    const std::vector<Change> powerChanges = {{kBlock + 100, tarn::kPower, 0.0f},
                                              {4 * kBlock + 7, tarn::kPower, 1.0f}};
    EXPECT_TRUE(viaBypass == renderVst2(powerChanges, kFrames));

    // And Power, moved by the host, is reported as the bypass switch.
    changes.clear();
    changes.add(power, 0, 0.0);
    float silence[kBlock] = {};
    float* buffers[2] = {silence, silence};
    plugin->process(buffers, buffers, kBlock, &changes);
    EXPECT_EQ(plugin->outputChanges().last(bypass, -1.0), 1.0);

    // The controller shows both as one switch.
    plugin->controller()->setParamNormalized(bypass, 1.0);
    EXPECT_EQ(plugin->controller()->getParamNormalized(power), 0.0);
    plugin->controller()->setParamNormalized(power, 1.0);
    EXPECT_EQ(plugin->controller()->getParamNormalized(bypass), 0.0);
}

TEST(Vst3Processing, ProgramChangeAnnouncesItsValuesWithoutRestartingTheComponent) {
    auto plugin = makePlugin();
    vst3::ParamID program = 0;
    ASSERT_TRUE(plugin->findParameterWithFlags(vst3::ParameterInfo::kIsProgramChange, program));

    // From the controller, as a host's preset menu does: the controller's
    // values become the program's at once, and nothing is restarted.
    testhost::LoadError error = testhost::LoadError::None;
    auto reference = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
    ASSERT_NE(reference, nullptr);
    reference->setProgram(4);
    plugin->controller()->setParamNormalized(program, 4.0 / 6.0);
    for (int32_t i = 0; i < tarn::kNumParams; ++i) {
        if (i == tarn::kGrMeter) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<float>(plugin->controller()->getParamNormalized(i)),
                  reference->getParameter(i));
    }

    // Through the processor: every value is reported back as an output change.
    std::vector<OutputPoint> sent;
    renderVst3(*plugin, {{kBlock + 64, kProgram, 4.0f}}, 3 * kBlock, &sent);
    std::set<vst3::ParamID> reported;
    for (const OutputPoint& point : sent) {
        if (point.block != 1 || point.id >= static_cast<vst3::ParamID>(tarn::kNumParams)) continue;
        if (point.id == tarn::kGrMeter) continue;
        reported.insert(point.id);
        EXPECT_EQ(static_cast<float>(point.value), reference->getParameter(point.id)) << point.id;
        EXPECT_GE(point.offset, 0);
        EXPECT_LT(point.offset, kBlock);
    }
    EXPECT_EQ(reported.size(), static_cast<size_t>(tarn::kNumParams - 1));
    EXPECT_EQ(plugin->handler().restarts, 0);
}

TEST(Vst3Processing, ReportsTheMeterAndLatencyAndRefusesDoublePrecision) {
    auto plugin = makePlugin();
    EXPECT_EQ(plugin->processor()->getLatencySamples(), 31u);
    EXPECT_EQ(plugin->processor()->getTailSamples(), 31u);
    EXPECT_EQ(plugin->processor()->canProcessSampleSize(vst3::kSample32), vst3::kResultTrue);
    EXPECT_NE(plugin->processor()->canProcessSampleSize(vst3::kSample64), vst3::kResultTrue);

    std::vector<OutputPoint> sent;
    renderVst3(*plugin, {{0, tarn::kThreshold, 1.0f}, {0, tarn::kInput, 1.0f}}, 40 * kBlock, &sent);
    double largest = 0.0;
    for (const OutputPoint& point : sent) {
        if (point.id != tarn::kGrMeter) continue;
        EXPECT_GE(point.value, 0.0);
        EXPECT_LE(point.value, 1.0);
        largest = std::max(largest, point.value);
    }
    EXPECT_GT(largest, 0.0) << "a compressor driven this hard shows gain reduction";
    // The host cannot move the meter.
    vst3host::ParameterChanges changes;
    changes.add(tarn::kGrMeter, 0, 0.123);
    float silence[kBlock] = {};
    float* buffers[2] = {silence, silence};
    plugin->process(buffers, buffers, 1, &changes);
    EXPECT_NE(plugin->controller()->getParamNormalized(tarn::kGrMeter), 0.123);
}

TEST(Vst3Processing, SplitsAndSettingUpAreRefusedOrSurvivedInTheWrongOrder) {
    std::string error;
    auto plugin = vst3host::Plugin::create(bundle(), 0, error);
    ASSERT_NE(plugin, nullptr) << error;
    float left[64] = {};
    float right[64] = {};
    for (int i = 0; i < 64; ++i) left[i] = right[i] = 0.5f * std::sin(0.1f * i);
    float* io[2] = {left, right};
    // Process before setup and activation: answered, and the output is sound.
    EXPECT_EQ(plugin->process(io, io, 64), vst3::kResultOk);
    for (float sample : left) EXPECT_TRUE(std::isfinite(sample));

    // Other arrangements are refused and the buses stay stereo.
    vst3::SpeakerArrangement mono = vst3::kSpeakerL;
    vst3::SpeakerArrangement stereo = vst3::kStereo;
    vst3::SpeakerArrangement twoStereo[2] = {vst3::kStereo, vst3::kStereo};
    EXPECT_NE(plugin->processor()->setBusArrangements(&mono, 1, &mono, 1), vst3::kResultTrue);
    EXPECT_NE(plugin->processor()->setBusArrangements(&stereo, 1, &mono, 1), vst3::kResultTrue);
    EXPECT_NE(plugin->processor()->setBusArrangements(twoStereo, 2, &stereo, 1), vst3::kResultTrue);
    EXPECT_NE(plugin->processor()->setBusArrangements(nullptr, 0, nullptr, 0), vst3::kResultTrue);
    vst3::SpeakerArrangement now = 0;
    EXPECT_EQ(plugin->processor()->getBusArrangement(vst3::kOutput, 0, now), vst3::kResultOk);
    EXPECT_EQ(now, vst3::kStereo);
    vst3::ProcessSetup doubles{vst3::kRealtime, vst3::kSample64, 512, 48000.0};
    EXPECT_NE(plugin->processor()->setupProcessing(doubles), vst3::kResultOk);

    // A block of doubles is refused; a parameter flush (no samples, no
    // buffers) applies its changes.
    vst3::ProcessData data{};
    data.symbolicSampleSize = vst3::kSample64;
    data.numSamples = 64;
    EXPECT_NE(plugin->processor()->process(data), vst3::kResultOk);
    vst3host::ParameterChanges changes;
    changes.add(tarn::kThreshold, 0, 0.25);
    EXPECT_EQ(plugin->process(nullptr, nullptr, 0, &changes), vst3::kResultOk);
    std::vector<uint8_t> state;
    ASSERT_TRUE(plugin->getState(state));
    testhost::LoadError loadError = testhost::LoadError::None;
    auto reference = testhost::Instance::create(vst2Module(), testhost::HostScript{}, loadError);
    reference->setParameter(tarn::kThreshold, 0.25f);
    EXPECT_EQ(state, reference->getChunk());
}

TEST(Vst3Processing, HostileChangesAreClampedOrIgnored) {
    auto plugin = makePlugin();
    vst3host::ParameterChanges changes;
    // Unknown identifiers, NaN, values outside 0..1, offsets before and
    // after the block and out of order inside one queue.
    changes.add(9999, 0, 0.5);
    changes.add(zor::kVst3ProgramId, 3, std::nan(""));
    changes.add(zor::kVst3ProgramId, 5, 7.0);
    changes.add(tarn::kThreshold, 400, 0.9);
    changes.add(tarn::kThreshold, -50, 0.1);
    changes.add(tarn::kThreshold, 100000, 0.2);
    changes.add(tarn::kVolume, 10, -3.0);
    changes.add(tarn::kMix, 10, 42.0);
    changes.add(tarn::kInput, 20, std::nan(""));
    const Stereo& input = testSignal(kBlock);
    Stereo output{std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float* in[2] = {const_cast<float*>(input.left.data()), const_cast<float*>(input.right.data())};
    float* out[2] = {output.left.data(), output.right.data()};
    ASSERT_EQ(plugin->process(in, out, kBlock, &changes), vst3::kResultOk);
    for (size_t i = 0; i < output.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(output.left[i]) && std::isfinite(output.right[i])) << i;
    }
    // The last value of each queue is what stays.
    testhost::LoadError error = testhost::LoadError::None;
    auto reference = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
    reference->setProgram(6);
    reference->setParameter(tarn::kThreshold, 0.2f);
    reference->setParameter(tarn::kVolume, 0.0f);
    reference->setParameter(tarn::kMix, 1.0f);
    std::vector<uint8_t> state;
    ASSERT_TRUE(plugin->getState(state));
    EXPECT_EQ(state, reference->getChunk());
}

}  // namespace
