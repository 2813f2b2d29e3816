// The compressor's parameter table, factory programs and display texts, as
// the host sees them through the registry.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/parameter_info.h"

namespace {

using zor::ParameterKind;
using namespace tarn;

std::vector<float> cellsOf(const PluginTarnComp& plugin) {
    std::vector<float> cells;
    for (int32_t i = 0; i < plugin.numParameters(); ++i) cells.push_back(plugin.parameterValue(i));
    return cells;
}

TEST(CompressorParameters, TableMatchesTheHostFacingDescription) {
    struct Row {
        const char* id;
        const char* name;
        const char* unit;
        ParameterKind kind;
        float minValue, maxValue, defaultValue;
        int32_t precision;
        bool logarithmic;
        std::vector<std::string> choices;
    };
    const Row rows[kNumParams] = {
        {"volume", "Volume", "", ParameterKind::Continuous, 0, 10, 5, 1, false, {}},
        {"threshold", "Threshold", "", ParameterKind::Continuous, 0, 16, 8, 1, false, {}},
        {"release", "Release", "s", ParameterKind::Continuous, 0.3f, 1.3f, 0.8f, 2, false, {}},
        {"input", "Input", "dB", ParameterKind::Continuous, -24, 24, 0, 1, false, {}},
        {"power", "Power", "", ParameterKind::Toggle, 0, 1, 1, 2, false, {}},
        {"attack", "Attack", "ms", ParameterKind::Continuous, 25, 100, 50, 0, true, {}},
        {"schpf",
         "SC HPF",
         "",
         ParameterKind::Choice,
         0,
         5,
         0,
         2,
         false,
         {"Off", "100 Hz", "250 Hz", "400 Hz", "500 Hz", "600 Hz"}},
        {"stereo", "Stereo", "", ParameterKind::Choice, 0, 2, 1, 2, false, {"Dual", "Link", "M/S"}},
        {"mix", "Mix", "%", ParameterKind::Continuous, 0, 100, 100, 0, false, {}},
        {"grmeter", "GR Meter", "dB", ParameterKind::Continuous, 0, 30, 0, 1, false, {}},
        {"oversample", "Oversample", "", ParameterKind::Choice, 0, 1, 0, 2, false, {"Off", "2x"}},
        {"broken", "Broken Mtr", "", ParameterKind::Toggle, 0, 1, 0, 2, false, {}},
    };
    PluginTarnComp plugin;
    ASSERT_EQ(plugin.numParameters(), kNumParams);
    for (int32_t i = 0; i < kNumParams; ++i) {
        const Row& row = rows[i];
        const zor::ParameterInfo& info = plugin.parameters[static_cast<size_t>(i)];
        EXPECT_EQ(info.id, row.id) << i;
        EXPECT_EQ(info.name, row.name) << i;
        EXPECT_EQ(info.unit, row.unit) << i;
        EXPECT_EQ(info.kind, row.kind) << i;
        EXPECT_EQ(info.minValue, row.minValue) << i;
        EXPECT_EQ(info.maxValue, row.maxValue) << i;
        EXPECT_EQ(info.defaultValue, row.defaultValue) << i;
        EXPECT_EQ(info.precision, row.precision) << i;
        EXPECT_EQ(info.logarithmic, row.logarithmic) << i;
        EXPECT_EQ(info.choices, row.choices) << i;
        EXPECT_EQ(info.skew, 1.0f) << i;
        EXPECT_TRUE(info.automatable) << i;
        EXPECT_EQ(plugin.parameterValue(i), info.toNormalized(row.defaultValue)) << i;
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
        {kSidechainHpf, 1.0f, "600 Hz"}, {kStereo, 0.0f, "Dual"},
        {kStereo, 0.5f, "Link"},         {kStereo, 1.0f, "M/S"},
        {kOversample, 0.5f, "2x"},       {kOversample, 0.4999f, "Off"},
        {kPower, 0.49996f, "On"},        {kPower, 0.4999f, "Off"},
        {kBrokenMeter, 1.0f, "On"},      {kBrokenMeter, 0.0f, "Off"},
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

TEST(CompressorPrograms, EveryProgramHoldsItsTableValues) {
    const char* names[kNumFactoryPrograms] = {"Classic Tarn",   "Vocal Leveler", "Drum Bus Glue",
                                              "Parallel Smash", "Bass Squeeze",  "Mix Bus M/S",
                                              "Dual Mono"};
    const std::vector<float> values[kNumFactoryPrograms] = {
        {5, 8, 0.8f, 0, 1, 50, 0, 1, 100, 0, 0, 0},
        {5.5f, 10, 1.0f, 0, 1, 50, 2, 1, 100, 0, 0, 0},
        {5.5f, 6, 0.3f, 3, 1, 30, 1, 1, 100, 0, 0, 0},
        {6, 16, 0.3f, 6, 1, 25, 3, 1, 45, 0, 1, 0},
        {5.5f, 12, 0.6f, 0, 1, 64, 0, 1, 100, 0, 0, 0},
        {5, 5, 1.3f, 0, 1, 80, 2, 2, 100, 0, 1, 0},
        {5, 8, 0.8f, 0, 1, 50, 0, 0, 100, 0, 0, 0},
    };
    PluginTarnComp plugin;
    ASSERT_EQ(plugin.numPrograms(), kNumFactoryPrograms);
    for (int32_t p = 0; p < kNumFactoryPrograms; ++p) {
        const zor::FactoryProgram& program = plugin.programs[static_cast<size_t>(p)];
        EXPECT_EQ(program.name, names[p]);
        EXPECT_EQ(program.plainValues, values[p]) << program.name;

        plugin.setProgram(p);
        EXPECT_EQ(plugin.currentProgram, p);
        for (int32_t i = 0; i < kNumParams; ++i) {
            const float expected = values[p][static_cast<size_t>(i)];
            EXPECT_NEAR(plugin.parameterPlain(i), expected, (std::fabs(expected) + 1) * 1e-5f)
                << program.name << ", parameter " << i;
        }
        // Stepped parameters land exactly on the position the signal path reads.
        const struct {
            int32_t index;
            int32_t positions;
        } stepped[] = {
            {kPower, 2}, {kSidechainHpf, 6}, {kStereo, 3}, {kOversample, 2}, {kBrokenMeter, 2}};
        for (const auto& s : stepped) {
            EXPECT_EQ(zor::choiceIndex(plugin.parameterValue(s.index), s.positions),
                      static_cast<int32_t>(values[p][static_cast<size_t>(s.index)]))
                << program.name << ", parameter " << s.index;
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
