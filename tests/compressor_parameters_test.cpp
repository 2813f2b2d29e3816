// The compressor's parameter table, factory programs and display texts, as
// a host sees them through the built module and through the registry.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/parameter_info.h"
#include "host/vst_host.h"
#include "support/hosted_tarncomp.h"
#include "vst2/vst2_abi.h"

namespace {

using namespace tarn;

std::vector<float> cellsOf(const PluginTarnComp& plugin) {
    std::vector<float> cells;
    for (int32_t i = 0; i < plugin.numParameters(); ++i) cells.push_back(plugin.parameterValue(i));
    return cells;
}

// What a host sees of every parameter through the built module: its name
// and unit, the texts at the bottom, the middle and the top of its range
// (which show its range, kind, positions, mapping and decimals) and at its
// default. The identifier is the key under which a saved project holds the
// value, found in the state chunk. Every parameter can be automated.
TEST(CompressorParameters, AHostSeesEachParameterAsTheTableDescribesIt) {
    struct Row {
        const char* id;
        const char* name;
        const char* unit;
        const char* atDefault;
        const char* atBottom;
        const char* atMiddle;
        const char* atTop;
    };
    const Row rows[kNumParams] = {
        {"volume", "Volume", "", "5.0 (+0.0 dB)", "Off", "5.0 (+0.0 dB)", "10.0 (+12.0 dB)"},
        {"threshold", "Threshold", "", "-8.0 (-16 dBFS)", "0.0 (-2 dBFS)", "-8.0 (-16 dBFS)",
         "-16.0 (-30 dBFS)"},
        {"release", "Release", "s", "0.80", "0.30", "0.80", "1.30"},
        {"input", "Input", "dB", "0.0", "-24.0", "0.0", "24.0"},
        {"power", "Power", "", "On", "Off", "On", "On"},
        {"attack", "Attack", "ms", "50", "25", "50", "100"},
        {"schpf", "SC HPF", "", "Off", "Off", "400 Hz", "600 Hz"},
        {"stereo", "Stereo", "", "Link", "Dual", "Link", "M/S"},
        {"mix", "Mix", "%", "100", "0", "50", "100"},
        {"grmeter", "GR Meter", "dB", "-0.0 dB", "-0.0 dB", "-15.0 dB", "-30.0 dB"},
        {"oversample", "Oversample", "", "Off", "Off", "2x", "2x"},
        {"broken", "Broken Mtr", "", "Off", "Off", "On", "On"},
    };
    testsupport::HostedTarnComp hosted = testsupport::loadTarnComp();
    ASSERT_TRUE(hosted.instance);
    testhost::Instance& host = *hosted.instance;
    ASSERT_EQ(host.numParameters(), kNumParams);
    const std::vector<uint8_t> chunk = host.getChunk();
    const std::string chunkText(chunk.begin(), chunk.end());
    for (int32_t i = 0; i < kNumParams; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host.parameterName(i), row.name);
        EXPECT_EQ(host.parameterLabel(i), row.unit);
        EXPECT_EQ(host.dispatch(vst2::effCanBeAutomated, i), 1);
        EXPECT_NE(chunkText.find(row.id), std::string::npos) << "the state chunk lacks the key";
        EXPECT_EQ(host.parameterDisplay(i), row.atDefault);
        const float defaultValue = host.getParameter(i);
        const struct {
            float normalized;
            const char* text;
        } points[] = {{0.0f, row.atBottom}, {0.5f, row.atMiddle}, {1.0f, row.atTop}};
        for (const auto& point : points) {
            host.setParameter(i, point.normalized);
            EXPECT_EQ(host.parameterDisplay(i), point.text) << "at " << point.normalized;
        }
        // The default is the value its text shows: entered as text, the text
        // gives back the default's stored value exactly.
        EXPECT_TRUE(host.setParameterText(i, row.atDefault));
        EXPECT_EQ(host.getParameter(i), defaultValue);
    }
}

// The identifiers are the keys of saved projects: unique, short enough for
// the one-byte length of the state chunk, 75 bytes together (a 199-byte block).
TEST(CompressorParameters, IdentifiersAreUniqueAndShort) {
    PluginTarnComp plugin;
    std::set<std::string> seen;
    size_t total = 0;
    for (const zor::ParameterInfo& info : plugin.parameters) {
        EXPECT_TRUE(seen.insert(info.id).second) << info.id;
        EXPECT_LE(info.id.size(), 10u) << info.id;
        total += info.id.size();
    }
    EXPECT_EQ(total, 75u);
}

TEST(CompressorParameters, NewInstanceShowsEveryDefaultText) {
    PluginTarnComp plugin;
    EXPECT_EQ(plugin.numPrograms(), kNumFactoryPrograms);
    EXPECT_EQ(plugin.currentProgram, 0);
    EXPECT_FALSE(plugin.resetPending.load());
    const char* expected[kNumParams] = {
        "5.0 (+0.0 dB)", "-8.0 (-16 dBFS)", "0.80", "0.0", "On", "50", "Off", "Link",
        "100",           "-0.0 dB",         "Off",  "Off"};
    for (int32_t i = 0; i < kNumParams; ++i) EXPECT_EQ(plugin.parameterText(i), expected[i]) << i;
}

TEST(CompressorParameters, DisplayTextsOfPlainValues) {
    struct Case {
        int32_t index;
        float plain;
        const char* expected;
    };
    const Case cases[] = {
        {kVolume, 0.0f, "Off"},
        {kVolume, 0.001f, "Off"},
        {kVolume, 0.002f, "0.0 (-135.9 dB)"},
        {kVolume, 1.0f, "1.0 (-28.0 dB)"},
        {kVolume, 5.0f, "5.0 (+0.0 dB)"},
        {kVolume, 10.0f, "10.0 (+12.0 dB)"},
        {kThreshold, 0.0f, "0.0 (-2 dBFS)"},
        {kThreshold, 0.04f, "0.0 (-2 dBFS)"},
        {kThreshold, 0.05f, "-0.1 (-2 dBFS)"},
        {kThreshold, 8.0f, "-8.0 (-16 dBFS)"},
        {kThreshold, 16.0f, "-16.0 (-30 dBFS)"},
        {kRelease, 0.8f, "0.80"},
        {kRelease, 1.3f, "1.30"},
        {kInput, 0.0f, "0.0"},
        {kInput, -24.0f, "-24.0"},
        {kInput, 24.0f, "24.0"},
        {kInput, -0.01f, "0.0"},
        {kAttack, 50.0f, "50"},
        {kAttack, 80.0f, "80"},
        {kMix, 100.0f, "100"},
        {kMix, 45.0f, "45"},
        {kGrMeter, 0.0f, "-0.0 dB"},
        {kGrMeter, 4.5f, "-4.5 dB"},
    };
    for (const Case& c : cases) {
        PluginTarnComp plugin;
        ASSERT_TRUE(plugin.setParameterPlain(c.index, c.plain));
        EXPECT_EQ(plugin.parameterText(c.index), c.expected)
            << "parameter " << c.index << " at " << c.plain;
    }
}

// Toggles and choices show the position the signal path acts on, read with
// choiceIndex from the stored value, even where toPlain rounds elsewhere.
TEST(CompressorParameters, SteppedTextsFollowTheStoredPosition) {
    struct Case {
        int32_t index;
        float normalized;
        const char* expected;
    };
    const Case cases[] = {
        {kSidechainHpf, 0.3f, "100 Hz"}, {kSidechainHpf, 0.4f, "250 Hz"},
        {kSidechainHpf, 0.8f, "500 Hz"}, {kSidechainHpf, 1.0f, "600 Hz"},
        {kStereo, 0.0f, "Dual"},         {kStereo, 0.5f, "Link"},
        {kStereo, 1.0f, "M/S"},          {kOversample, 0.5f, "2x"},
        {kOversample, 0.4999f, "Off"},   {kPower, 0.49996f, "On"},
        {kPower, 0.4999f, "Off"},        {kBrokenMeter, 1.0f, "On"},
        {kBrokenMeter, 0.0f, "Off"},
    };
    for (const Case& c : cases) {
        PluginTarnComp plugin;
        plugin.storeNormalized(c.index, c.normalized);
        EXPECT_EQ(plugin.parameterText(c.index), c.expected)
            << "parameter " << c.index << " at " << c.normalized;
    }
    PluginTarnComp plugin;
    plugin.storeNormalized(kSidechainHpf, 0.3f);
    EXPECT_EQ(plugin.parameterPlain(kSidechainHpf), 2.0f);  // toPlain names the neighbour
    plugin.storeNormalized(kPower, 0.49996f);
    EXPECT_EQ(plugin.parameterPlain(kPower), 0.0f);
}

// Every factory program as a host lists and shows it: its name, then the
// text of every parameter once it is selected. Each value is the one its
// text shows: entered as text, the text stores exactly the program's value.
TEST(CompressorPrograms, AHostSeesEveryProgramsValues) {
    struct Program {
        const char* name;
        const char* texts[kNumParams];
    };
    const Program programs[kNumFactoryPrograms] = {
        {"Classic Tarn",
         {"5.0 (+0.0 dB)", "-8.0 (-16 dBFS)", "0.80", "0.0", "On", "50", "Off", "Link", "100",
          "-0.0 dB", "Off", "Off"}},
        {"Vocal Leveler",
         {"5.5 (+1.7 dB)", "-10.0 (-20 dBFS)", "1.00", "0.0", "On", "50", "250 Hz", "Link", "100",
          "-0.0 dB", "Off", "Off"}},
        {"Drum Bus Glue",
         {"5.5 (+1.7 dB)", "-6.0 (-12 dBFS)", "0.30", "3.0", "On", "30", "100 Hz", "Link", "100",
          "-0.0 dB", "Off", "Off"}},
        {"Parallel Smash",
         {"6.0 (+3.2 dB)", "-16.0 (-30 dBFS)", "0.30", "6.0", "On", "25", "400 Hz", "Link", "45",
          "-0.0 dB", "2x", "Off"}},
        {"Bass Squeeze",
         {"5.5 (+1.7 dB)", "-12.0 (-23 dBFS)", "0.60", "0.0", "On", "64", "Off", "Link", "100",
          "-0.0 dB", "Off", "Off"}},
        {"Mix Bus M/S",
         {"5.0 (+0.0 dB)", "-5.0 (-11 dBFS)", "1.30", "0.0", "On", "80", "250 Hz", "M/S", "100",
          "-0.0 dB", "2x", "Off"}},
        {"Dual Mono",
         {"5.0 (+0.0 dB)", "-8.0 (-16 dBFS)", "0.80", "0.0", "On", "50", "Off", "Dual", "100",
          "-0.0 dB", "Off", "Off"}},
    };
    testsupport::HostedTarnComp hosted = testsupport::loadTarnComp();
    ASSERT_TRUE(hosted.instance);
    testhost::Instance& host = *hosted.instance;
    ASSERT_EQ(host.numPrograms(), kNumFactoryPrograms);
    for (int32_t p = 0; p < kNumFactoryPrograms; ++p) {
        const Program& program = programs[p];
        SCOPED_TRACE(program.name);
        EXPECT_EQ(host.programName(p), program.name);
        host.setProgram(p);
        EXPECT_EQ(host.program(), p);
        for (int32_t i = 0; i < kNumParams; ++i) {
            EXPECT_EQ(host.parameterDisplay(i), program.texts[i]) << "parameter " << i;
            const float stored = host.getParameter(i);
            EXPECT_TRUE(host.setParameterText(i, program.texts[i])) << "parameter " << i;
            EXPECT_EQ(host.getParameter(i), stored) << "parameter " << i;
        }
    }
}

TEST(CompressorPrograms, ClassicTarnIsExactlyTheDefaults) {
    PluginTarnComp plugin;
    const std::vector<float> defaults = cellsOf(plugin);
    plugin.setProgram(0);
    EXPECT_EQ(cellsOf(plugin), defaults);
}

TEST(CompressorPrograms, MixBusMidSide) {
    PluginTarnComp plugin;
    plugin.setProgram(5);
    EXPECT_EQ(plugin.parameterText(kStereo), "M/S");
    EXPECT_EQ(plugin.parameterText(kSidechainHpf), "250 Hz");
    EXPECT_EQ(plugin.parameterText(kOversample), "2x");
    EXPECT_EQ(plugin.parameterText(kAttack), "80");
    EXPECT_FLOAT_EQ(plugin.parameterValue(kAttack), std::log(3.2f) / std::log(4.0f));
    EXPECT_NEAR(plugin.parameterValue(kAttack), 0.839f, 0.001f);
}

TEST(CompressorPrograms, DualMonoDiffersFromClassicOnlyInStereoMode) {
    PluginTarnComp plugin;
    plugin.setProgram(0);
    std::vector<float> expected = cellsOf(plugin);
    expected[kStereo] = 0.0f;
    plugin.setProgram(6);
    EXPECT_EQ(cellsOf(plugin), expected);
    EXPECT_EQ(plugin.parameterText(kStereo), "Dual");
}

TEST(CompressorPrograms, ProgramSwitchZeroesTheMeter) {
    PluginTarnComp plugin;
    plugin.storeNormalized(kGrMeter, 0.4f);
    plugin.setProgram(2);
    EXPECT_EQ(plugin.parameterValue(kGrMeter), 0.0f);
    EXPECT_EQ(plugin.parameterText(kGrMeter), "-0.0 dB");
    EXPECT_TRUE(plugin.resetPending.load());
}

}  // namespace
