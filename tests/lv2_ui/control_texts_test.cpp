// The window's value texts: what it shows for a host's value is the
// plug-in's own display text, and what the user types is read as the host's
// text entry reads it, giving the plain value written to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "compressor/parameter_table.h"
#include "lv2/ui/ui_port_map.h"
#include "window/control_model.h"

namespace {

using tarnui::ControlModel;

TEST(WindowTexts, PortValuesShowThePluginsDisplayTexts) {
    ControlModel model;
    struct Case {
        tarn::ParamIndex parameter;
        float plain;
        const char* text;
    };
    const Case cases[] = {
        {tarn::kThreshold, 12.0f, "-12.0 (-23 dBFS)"},
        {tarn::kThreshold, 0.0f, "0.0 (-2 dBFS)"},
        {tarn::kVolume, 0.0f, "Off"},
        {tarn::kVolume, 10.0f, "10.0 (+12.0 dB)"},
        {tarn::kInput, -6.5f, "-6.5"},
        {tarn::kRelease, 1.3f, "1.30"},
        {tarn::kAttack, 25.0f, "25"},
        {tarn::kSidechainHpf, 3.0f, "400 Hz"},
        {tarn::kStereo, 2.0f, "M/S"},
        {tarn::kOversample, 1.0f, "2x"},
        {tarn::kPower, 0.0f, "Off"},
        {tarn::kBrokenMeter, 1.0f, "On"},
        {tarn::kGrMeter, 4.5f, "-4.5 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model.setFromHost(c.parameter, c.plain);
        EXPECT_EQ(model.valueText(c.parameter), c.text);
    }
    EXPECT_EQ(model.unit(tarn::kInput), "dB");
    EXPECT_EQ(model.unit(tarn::kAttack), "ms");
    EXPECT_EQ(model.unit(tarn::kRelease), "s");
    EXPECT_EQ(model.unit(tarn::kMix), "%");
    // Unknown parameters, and NaN, change nothing.
    EXPECT_FALSE(model.setFromHost(-1, 1.0f));
    EXPECT_FALSE(model.setFromHost(tarn::kMix, NAN));
    EXPECT_FALSE(model.setFromHost(tarn::kNumParams, 1.0f));
}

// The LV2 glue's ports: audio ports and numbers past the last carry no
// parameter, and every parameter has a port that leads back to it.
TEST(WindowTexts, TheLv2PortsMapOntoTheParameters) {
    ControlModel model;
    const tarnui::UiPortMap ports(model.plugin());
    EXPECT_EQ(ports.parameterOfPort(0), -1);
    EXPECT_EQ(ports.parameterOfPort(9999), -1);
    for (int32_t parameter = 0; parameter < model.numParameters(); ++parameter) {
        const int32_t port = ports.portOf(parameter);
        ASSERT_GE(port, 0) << parameter;
        EXPECT_EQ(ports.parameterOfPort(static_cast<uint32_t>(port)), parameter);
    }
    EXPECT_EQ(ports.portOf(tarn::kNumParams), -1);
}

TEST(WindowTexts, TypedTextsAreReadAsTheHostsTextEntryReadsThem) {
    struct Case {
        tarn::ParamIndex parameter;
        const char* typed;
        std::optional<float> plain;
    };
    const Case cases[] = {
        {tarn::kThreshold, "-12", 12.0f},
        {tarn::kThreshold, "-12.0 (-23 dBFS)", 12.0f},
        {tarn::kThreshold, "4", 4.0f},
        {tarn::kVolume, "off", 0.0f},
        {tarn::kRelease, "0,5", 0.5f},
        {tarn::kInput, "-30 dB", -24.0f},  // clamped to the range, as the plug-in stores it
        {tarn::kStereo, "M/S", 2.0f},
        {tarn::kStereo, " dual ", 0.0f},
        {tarn::kSidechainHpf, "250 Hz", 2.0f},
        {tarn::kPower, "OFF", 0.0f},
        {tarn::kBrokenMeter, "1", 1.0f},
        {tarn::kMix, "loud", std::nullopt},
        {tarn::kStereo, "2", std::nullopt},  // a choice takes its names only
        {tarn::kAttack, "nan", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ControlModel model;
        const float before = model.plain(c.parameter);
        const std::optional<float> written = model.setText(c.parameter, c.typed);
        ASSERT_EQ(written.has_value(), c.plain.has_value());
        if (written) {
            EXPECT_FLOAT_EQ(*written, *c.plain);
            EXPECT_EQ(model.plain(c.parameter), *written);
        } else {
            EXPECT_EQ(model.plain(c.parameter), before);
        }
    }
}

TEST(WindowTexts, SteppedControlsStepWrapAndSelect) {
    ControlModel model;
    // SC HPF: six corners, stepping past the last wraps to Off.
    EXPECT_EQ(model.positions(tarn::kSidechainHpf), 6);
    EXPECT_EQ(model.select(tarn::kSidechainHpf, 5), 5.0f);
    EXPECT_EQ(model.step(tarn::kSidechainHpf, 1), 0.0f);
    EXPECT_EQ(model.step(tarn::kSidechainHpf, -1), 5.0f);
    EXPECT_EQ(model.select(tarn::kSidechainHpf, 6), std::nullopt);
    EXPECT_EQ(model.positions(tarn::kPower), 2);
    EXPECT_EQ(model.step(tarn::kPower, 1), 0.0f);
    EXPECT_EQ(model.step(tarn::kPower, 1), 1.0f);
    EXPECT_EQ(model.step(tarn::kMix, 1), std::nullopt);  // a knob has no steps
    EXPECT_EQ(model.setDefault(tarn::kStereo), 1.0f);
}

}  // namespace
