// What a host finds when it opens TarnComp.clap: the entry, the plug-in
// factory and its descriptor, the extensions, the audio ports, the
// parameter table and the latency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "support/clap_fixture.h"
#include "support/hosted_tarncomp.h"

namespace claptest {
namespace {

TEST(ClapInterface, EntryFactoryAndDescriptor) {
    std::string error;
    auto module = testhost::ClapModule::open(clapPath(), error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->entry().clap_version.major, 1u);
    // An unknown factory name and a null one both give null, so a host may ask for factories this
    // plug-in does not have.
    EXPECT_EQ(module->entry().get_factory("no.such.factory"), nullptr);
    EXPECT_EQ(module->entry().get_factory(nullptr), nullptr);
    const clap::PluginFactory* factory = module->pluginFactory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    // With one plug-in the only valid index is 0; index 1 is the first one past the end.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap::PluginDescriptor* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, "com.korvane.tarncomp");
    EXPECT_STREQ(descriptor->name, "Tarn Comp");
    EXPECT_STREQ(descriptor->vendor, "Korvane");
    std::vector<std::string> features;
    // The feature list has no count and ends at a null pointer. It is copied into strings because
    // comparing the pointers would not compare the text; the comparison also fixes the order.
    for (const char* const* f = descriptor->features; *f != nullptr; ++f) features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "compressor", "stereo"}));

    // Another identifier, or no host, gives no plug-in.
    const clap::Host* noHost = nullptr;
    EXPECT_EQ(factory->create_plugin(factory, noHost, descriptor->id), nullptr);
    EXPECT_FALSE(testhost::ClapInstance::create(*module, "com.korvane.other", error));
}

TEST(ClapInterface, StereoPortsInPlaceLatencyAndExtensions) {
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    const auto* ports = static_cast<const clap::PluginAudioPorts*>(
        hosted.instance->extension(clap::kExtAudioPorts));
    ASSERT_NE(ports, nullptr);
    // Inputs and outputs are counted separately, and each direction has exactly one port, so index
    // 1 is refused for both.
    for (const bool input : {true, false}) {
        ASSERT_EQ(ports->count(hosted.instance->plugin(), input), 1u);
        clap::AudioPortInfo info{};
        ASSERT_TRUE(ports->get(hosted.instance->plugin(), 0, input, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        // Names the port of the opposite direction that may share this one's buffers. The input
        // pairs with output 0 and the output with input 0, which lets a host process in place.
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_NE(info.flags & clap::kAudioPortIsMain, 0u);
        EXPECT_FALSE(ports->get(hosted.instance->plugin(), 1, input, &info));
    }
    EXPECT_EQ(hosted.instance->latency(), 31u);
    // Preset loading is offered under two identifiers, so that hosts that know only the
    // compatibility one find it too.
    for (const char* id : {clap::kExtParams, clap::kExtState, clap::kExtLatency, clap::kExtTail,
                           clap::kExtPresetLoad, clap::kExtPresetLoadCompat}) {
        EXPECT_NE(hosted.instance->extension(id), nullptr) << id;
    }
    EXPECT_EQ(hosted.instance->extension("clap.gui.unknown"), nullptr);
}

TEST(ClapInterface, ActivationRefusesRatesThatAreNoRate) {
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    // NaN needs its own row: it compares false with everything, so a test such as rate <= 0 would
    // let it through. Infinity passes such a test as well.
    for (const double rate :
         {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(hosted.instance->activate(rate, 1, 512)) << rate;
    }
    // Not active: processing is refused, not crashed.
    float left[8] = {}, right[8] = {};
    float* channels[2] = {left, right};
    EXPECT_EQ(hosted.instance->process(channels, channels, 8), clap::kProcessError);
    // The same instance accepts a real rate after four refusals and then processes, so a failed
    // activation leaves nothing behind that blocks the next one.
    EXPECT_TRUE(hosted.instance->activate(44100.0, 1, 512));
    EXPECT_EQ(hosted.instance->process(channels, channels, 8), clap::kProcessContinue);
}

// Names, ranges, steps and flags, against the VST 2 module's table.
TEST(ClapInterface, ParameterTableMatchesTheVst2Module) {
    HostedClap hosted = loadClap();
    testsupport::HostedTarnComp vst = testsupport::loadTarnComp();
    ASSERT_TRUE(hosted.instance && vst.instance);
    // A fatal check: the table below has one row for each of the 12 parameters, and a parameter
    // added without a row stops the test here.
    ASSERT_EQ(hosted.instance->paramCount(), 12u);
    struct Expected {
        tarn::ParamIndex index;
        bool stepped;
        double maximum;
    };
    // The maximum of a stepped parameter is its last position, not 1: the side-chain filter runs 0
    // to 5, which is six choices, and the stereo mode 0 to 2. Continuous parameters use the
    // normalised range 0 to 1.
    const Expected table[] = {
        {tarn::kVolume, false, 1},      {tarn::kThreshold, false, 1}, {tarn::kRelease, false, 1},
        {tarn::kInput, false, 1},       {tarn::kPower, true, 1},      {tarn::kAttack, false, 1},
        {tarn::kSidechainHpf, true, 5}, {tarn::kStereo, true, 2},     {tarn::kMix, false, 1},
        {tarn::kGrMeter, false, 1},     {tarn::kOversample, true, 1}, {tarn::kBrokenMeter, true, 1},
    };
    for (const Expected& expected : table) {
        clap::ParamInfo info{};
        ASSERT_TRUE(hosted.instance->paramInfo(expected.index, info));
        // The identifier equals the index, so the code can use a ParamIndex directly as the id in
        // events and value queries.
        EXPECT_EQ(info.id, static_cast<clap::Id>(expected.index));
        EXPECT_EQ(info.name, vst.instance->parameterName(expected.index));
        EXPECT_EQ((info.flags & clap::kParamIsStepped) != 0, expected.stepped) << info.name;
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, expected.maximum) << info.name;
        // The meter is the one parameter the plug-in writes itself: the host may read it but not
        // automate it. For the other eleven both flags are the other way round.
        const bool meter = expected.index == tarn::kGrMeter;
        EXPECT_EQ((info.flags & clap::kParamIsReadonly) != 0, meter) << info.name;
        EXPECT_EQ((info.flags & clap::kParamIsAutomatable) != 0, !meter) << info.name;
        // The default is where a new instance stands.
        double value = -1;
        ASSERT_TRUE(hosted.instance->value(info.id, value));
        EXPECT_EQ(value, info.default_value) << info.name;
    }
    clap::ParamInfo info{};
    // 12 is one past the last index and, as ids equal indices, also an unknown id. Both lookups
    // must report failure.
    EXPECT_FALSE(hosted.instance->paramInfo(12, info));
    double value = 0;
    EXPECT_FALSE(hosted.instance->value(12, value));
    EXPECT_FALSE(hosted.instance->value(clap::kInvalidId, value));
}

}  // namespace
}  // namespace claptest
