// Display texts and text entry through the parameter extension: the texts
// are the plug-in's own (the VST 2 module shows the same for the same
// value), and every text typed back names a value that shows that text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "support/clap_fixture.h"
#include "support/hosted_tarncomp.h"

namespace claptest {
namespace {

// CLAP values across each parameter's range (stepped: every position).
std::vector<double> valuesOf(const clap::ParamInfo& info) {
    std::vector<double> values;
    if ((info.flags & clap::kParamIsStepped) != 0) {
        for (double v = info.min_value; v <= info.max_value; v += 1) values.push_back(v);
    } else {
        for (int i = 0; i <= 20; ++i) values.push_back(i / 20.0);
        values.push_back(0.123456);
    }
    return values;
}

TEST(ClapText, EveryTextTypedBackShowsItself) {
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    for (uint32_t index = 0; index < hosted.instance->paramCount(); ++index) {
        clap::ParamInfo info{};
        ASSERT_TRUE(hosted.instance->paramInfo(index, info));
        for (const double value : valuesOf(info)) {
            const std::string shown = hosted.instance->text(info.id, value);
            ASSERT_FALSE(shown.empty()) << info.name << " " << value;
            double typedBack = -1;
            ASSERT_TRUE(hosted.instance->textToValue(info.id, shown, typedBack))
                << info.name << " '" << shown << "'";
            EXPECT_EQ(hosted.instance->text(info.id, typedBack), shown) << info.name;
        }
    }
}

// The current value's text is the VST 2 module's display text (with the
// unit the VST 2 host shows beside it), value by value.
TEST(ClapText, CurrentValuesShowTheVst2Texts) {
    HostedClap hosted = loadClap();
    testsupport::HostedTarnComp vst = testsupport::loadTarnComp();
    ASSERT_TRUE(hosted.instance && vst.instance);
    for (uint32_t index = 0; index < hosted.instance->paramCount(); ++index) {
        clap::ParamInfo info{};
        ASSERT_TRUE(hosted.instance->paramInfo(index, info));
        if ((info.flags & clap::kParamIsReadonly) != 0) continue;
        for (const double value : valuesOf(info)) {
            hosted.instance->flush({{0, info.id, value}});
            double stored = 0;
            ASSERT_TRUE(hosted.instance->value(info.id, stored));
            const float normalized = (info.flags & clap::kParamIsStepped) != 0
                                         ? static_cast<float>(stored / info.max_value)
                                         : static_cast<float>(stored);
            vst.instance->setParameter(static_cast<int32_t>(index), normalized);
            std::string expected = vst.instance->parameterDisplay(static_cast<int32_t>(index));
            const std::string unit = vst.instance->parameterLabel(static_cast<int32_t>(index));
            if (!unit.empty() && expected.find(unit) == std::string::npos) {
                expected += " " + unit;
            }
            EXPECT_EQ(hosted.instance->text(info.id, stored), expected) << info.name;
        }
    }
}

TEST(ClapText, TextsThatNameNoValueAreRefused) {
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    struct Case {
        tarn::ParamIndex index;
        const char* text;
    };
    const Case refused[] = {
        {tarn::kThreshold, "loud"}, {tarn::kStereo, "Quad"}, {tarn::kPower, "maybe"},
        {tarn::kMix, ""},           {tarn::kAttack, "nan"},  {tarn::kSidechainHpf, "7"},
    };
    for (const Case& c : refused) {
        double value = -1;
        EXPECT_FALSE(hosted.instance->textToValue(c.index, c.text, value)) << c.text;
    }
    double value = -1;
    EXPECT_FALSE(hosted.instance->textToValue(12, "1", value));
    EXPECT_EQ(hosted.instance->text(12, 0.5), "");
    EXPECT_EQ(hosted.instance->text(tarn::kMix, std::nan("")), "");
    // Accepted in any case, and a number with a unit.
    ASSERT_TRUE(hosted.instance->textToValue(tarn::kStereo, "m/s", value));
    EXPECT_EQ(value, 2.0);
    ASSERT_TRUE(hosted.instance->textToValue(tarn::kMix, "50 %", value));
    EXPECT_EQ(value, 0.5);
}

}  // namespace
}  // namespace claptest
