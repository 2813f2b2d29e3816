// What the window shows of the running plug-in: the meter fed by the port
// events of a real LV2 run, and the static curve against the same tone steps
// driven through the built VST 2 module, as the renderer's plot measures it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "host/vst_host.h"
#include "lv2/support/dual_render.h"
#include "support/module_path.h"
#include "window/curve_model.h"
#include "window/curve_solver.h"
#include "window/editor.h"

namespace {

// The LV2 binary compresses a loud signal; after each block the host
// passes the meter port to the window. With Broken Mtr switched on the
// plug-in holds the port, and the window's meter stands still with it.
TEST(WindowMeter, FollowsThePluginsMeterPortAndFreezesWithBrokenMeter) {
    constexpr int64_t kBrokenFrom = 120;
    lv2test::RenderSetup setup;
    setup.blocks = 240;
    const std::vector<lv2test::Change> changes = {
        lv2test::plain(0, tarn::kThreshold, 16.0f), lv2test::plain(0, tarn::kInput, 12.0f),
        lv2test::plain(kBrokenFrom, tarn::kBrokenMeter, 1.0f)};
    const lv2test::Render render = lv2test::renderLv2(changes, setup);
    ASSERT_EQ(render.meterDb.size(), static_cast<size_t>(setup.blocks));

    tarnui::Editor editor([](int32_t, float) {}, 1.0);
    std::vector<float> shown;
    for (float reading : render.meterDb) {
        editor.setParameter(tarn::kGrMeter, reading);
        shown.push_back(editor.meter().reductionDb());
        EXPECT_EQ(shown.back(), std::min(std::max(reading, 0.0f), 30.0f));
    }
    const auto running = std::minmax_element(shown.begin(), shown.begin() + kBrokenFrom);
    EXPECT_GT(*running.second, 3.0f) << "the loud signal should move the meter";
    EXPECT_GT(*running.second - *running.first, 1.0f);
    const float frozen = shown[static_cast<size_t>(kBrokenFrom)];
    for (size_t block = static_cast<size_t>(kBrokenFrom); block < shown.size(); ++block) {
        EXPECT_EQ(shown[block], frozen) << "block " << block;
    }
    EXPECT_DOUBLE_EQ(tarnui::GrMeter::fractionOf(15.0f), 0.5);
    EXPECT_DOUBLE_EQ(tarnui::GrMeter::fractionOf(45.0f), 1.0);
    EXPECT_DOUBLE_EQ(tarnui::GrMeter::fractionOf(-1.0f), 0.0);
}

// The renderer's way: the module loaded by the host, the same settings as a
// state chunk, then the tone steps through the host's process call.
std::vector<zor::CurvePoint> curveThroughModule(const std::vector<float>& plainValues,
                                                const zor::StaticCurveSettings& settings) {
    testhost::LoadError error = testhost::LoadError::None;
    std::unique_ptr<testhost::Module> module =
        testhost::Module::open(testsupport::modulePath(), error);
    EXPECT_NE(module, nullptr) << testhost::describe(error);
    if (!module) return {};
    std::unique_ptr<testhost::Instance> host =
        testhost::Instance::create(*module, testhost::HostScript{}, error);
    EXPECT_NE(host, nullptr) << testhost::describe(error);
    if (!host) return {};
    tarn::PluginTarnComp source;
    for (size_t p = 0; p < plainValues.size(); ++p) {
        source.setParameterPlain(static_cast<int32_t>(p), plainValues[p]);
    }
    host->setSampleRate(static_cast<float>(settings.sampleRate));
    host->setBlockSize(settings.blockFrames);
    EXPECT_TRUE(host->setChunk(source.saveState()));
    host->setMains(true);
    testhost::Instance& running = *host;
    std::vector<zor::CurvePoint> curve = zor::measureToneSteps(
        2, 2, settings, [&running](float** inputs, float** outputs, int32_t frames) {
            running.process(inputs, outputs, frames);
            running.clearAutomation();
        });
    host->setMains(false);
    return curve;
}

TEST(WindowCurve, IsTheCurveTheRenderersPlotMeasuresThroughTheModule) {
    tarn::PluginTarnComp programs;
    for (int32_t program : {0, 3, 5}) {  // Classic Tarn; Parallel Smash (2x, mix); Mix Bus M/S
        const std::vector<float>& values =
            programs.programs[static_cast<size_t>(program)].plainValues;
        SCOPED_TRACE(programs.programs[static_cast<size_t>(program)].name);
        const zor::StaticCurveSettings settings;
        const std::vector<zor::CurvePoint> window = tarnui::measureTarnCompCurve(values, settings);
        const std::vector<zor::CurvePoint> module = curveThroughModule(values, settings);
        ASSERT_EQ(window.size(), 31u);
        ASSERT_EQ(module.size(), window.size());
        for (size_t i = 0; i < window.size(); ++i) {
            EXPECT_EQ(window[i].inputDb, module[i].inputDb);
            EXPECT_EQ(window[i].outputDb, module[i].outputDb)
                << "at " << window[i].inputDb << " dB";
        }
        // It compresses: the top 10 dB of input give clearly less at the
        // output (not so for the parallel program, whose dry half passes).
        if (program != 3) {
            EXPECT_LT(window.back().outputDb - window[25].outputDb, 8.0);
        }
    }
}

TEST(WindowCurve, IsMeasuredAgainOnlyWhenASettingChanges) {
    tarn::PluginTarnComp defaults;
    std::vector<float> values;
    for (int32_t p = 0; p < defaults.numParameters(); ++p)
        values.push_back(defaults.parameterPlain(p));
    tarnui::CurveModel curve;
    EXPECT_TRUE(curve.isStale(values));
    curve.measure(values);
    EXPECT_FALSE(curve.isStale(values));
    values[tarn::kGrMeter] = 12.0f;  // the meter moving is no new setting
    EXPECT_FALSE(curve.isStale(values));
    values[tarn::kBrokenMeter] = 1.0f;  // nor is holding it: no sample changes
    EXPECT_FALSE(curve.isStale(values));
    // Mix and Power change what comes out, so they change the curve.
    for (int32_t parameter : {tarn::kThreshold, tarn::kMix, tarn::kPower}) {
        std::vector<float> changed = values;
        changed[static_cast<size_t>(parameter)] = parameter == tarn::kMix ? 50.0f : 0.0f;
        EXPECT_TRUE(curve.isStale(changed)) << parameter;
    }
}

// The window finds the curve a slice per idle call: the result is the whole
// solver's, bit for bit, however the frames are sliced, and a change while
// it runs starts it over with the newest settings.
TEST(WindowCurve, SolvedInSlicesIsTheSameCurve) {
    tarn::PluginTarnComp programs;
    const std::vector<float>& first = programs.programs[3].plainValues;  // 2x, mix
    const std::vector<float>& second = programs.programs[0].plainValues;
    const std::vector<zor::CurvePoint> whole = tarnui::solveTarnCompCurve(second);
    tarnui::CurveModel curve;
    curve.start(first);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(curve.advance(8192));
    EXPECT_TRUE(curve.measuring());
    EXPECT_TRUE(curve.isStale(second));
    curve.start(second);
    int calls = 1;
    const int64_t slices[] = {4096, 1, 511, 513, 100000};
    while (!curve.advance(slices[calls % 5])) ++calls;
    EXPECT_FALSE(curve.measuring());
    EXPECT_FALSE(curve.isStale(second));
    ASSERT_EQ(curve.points().size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(curve.points()[i].inputDb, whole[i].inputDb);
        EXPECT_EQ(curve.points()[i].outputDb, whole[i].outputDb) << i;
    }
}

// The meter's reading: never "-0.0 dB".
TEST(WindowMeter, ReadingTexts) {
    struct Case {
        float reductionDb;
        const char* text;
    };
    const Case cases[] = {{0.0f, "0.0 dB"},   {-0.0f, "0.0 dB"},        {0.04f, "0.0 dB"},
                          {0.05f, "-0.1 dB"}, {4.5f, "-4.5 dB"},        {30.0f, "-30.0 dB"},
                          {-3.0f, "0.0 dB"},  {std::nanf(""), "0.0 dB"}};
    for (const Case& c : cases) {
        EXPECT_EQ(tarnui::GrMeter::readingText(c.reductionDb), c.text) << c.reductionDb;
    }
}

}  // namespace
