// The window's fast curve against the measurement the renderer's plot makes
// (the tone steps through a fresh plug-in, 0.6 s of audio per step): within
// 0.1 dB at every point, for settings at the ends of every control's range
// and for the factory programs.
#include "window/curve_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "window/curve_model.h"

namespace {

// Limit for the largest gap in one row, not for an average; a gap of exactly 0.1 dB still passes,
// since the check is less-or-equal.
constexpr double kToleranceDb = 0.1;

struct Setting {
    const char* name;
    // Applied in order on top of the defaults, so a parameter not listed keeps its default.
    std::vector<std::pair<tarn::ParamIndex, float>> changes;  // plain values on the defaults
};

// Reads a fresh plug-in in index order, so that position p holds parameter p; the test relies on
// this when it overwrites a value by its ParamIndex.
std::vector<float> defaultValues() {
    tarn::PluginTarnComp defaults;
    std::vector<float> values;
    for (int32_t p = 0; p < defaults.numParameters(); ++p)
        values.push_back(defaults.parameterPlain(p));
    return values;
}

// The largest difference between two curves, in dB; silence matches only
// silence.
double worstDifference(const std::vector<zor::CurvePoint>& a, const std::vector<zor::CurvePoint>& b,
                       double& atDb) {
    // Indexes b by a's length, so the caller must have compared the sizes first. atDb is written
    // only when a gap beats the worst so far, so it keeps the caller's value for identical curves.
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].inputDb, b[i].inputDb);
        // Two infinities subtracted give NaN, which never compares greater than worst. Silent
        // points are therefore matched here and left out of the subtraction.
        const bool silentA = std::isinf(a[i].outputDb);
        const bool silentB = std::isinf(b[i].outputDb);
        EXPECT_EQ(silentA, silentB) << "at " << a[i].inputDb << " dB";
        if (silentA || silentB) continue;
        const double difference = std::fabs(a[i].outputDb - b[i].outputDb);
        if (difference > worst) {
            worst = difference;
            atDb = a[i].inputDb;
        }
    }
    return worst;
}

TEST(WindowCurve, SolvedIsTheMeasuredCurveWithinATenthOfADecibel) {
    // Values are plain ones, not display texts: threshold 16 is shown as -16, hence "lowest", and
    // oversample 1 is 2x.
    const std::vector<Setting> table = {
        {"threshold lowest", {{tarn::kThreshold, 16.0f}}},
        {"threshold highest", {{tarn::kThreshold, 0.0f}}},
        {"attack shortest, release longest", {{tarn::kAttack, 25.0f}, {tarn::kRelease, 1.3f}}},
        {"attack longest, release shortest", {{tarn::kAttack, 100.0f}, {tarn::kRelease, 0.3f}}},
        {"input lowest", {{tarn::kInput, -24.0f}, {tarn::kThreshold, 16.0f}}},
        {"input highest, 2x", {{tarn::kInput, 24.0f}, {tarn::kOversample, 1.0f}}},
        {"volume off", {{tarn::kVolume, 0.0f}}},
        {"volume highest, dual", {{tarn::kVolume, 10.0f}, {tarn::kStereo, 0.0f}}},
        {"SC HPF 100 Hz, M/S", {{tarn::kSidechainHpf, 1.0f}, {tarn::kStereo, 2.0f}}},
        {"SC HPF 250 Hz, 2x", {{tarn::kSidechainHpf, 2.0f}, {tarn::kOversample, 1.0f}}},
        {"SC HPF 400 Hz, deep", {{tarn::kSidechainHpf, 3.0f}, {tarn::kThreshold, 16.0f}}},
        {"SC HPF 500 Hz, mix 50 %", {{tarn::kSidechainHpf, 4.0f}, {tarn::kMix, 50.0f}}},
        {"SC HPF 600 Hz, 2x, mix 50 %, M/S",
         {{tarn::kSidechainHpf, 5.0f},
          {tarn::kOversample, 1.0f},
          {tarn::kMix, 50.0f},
          {tarn::kStereo, 2.0f}}},
        {"mix 0 %", {{tarn::kMix, 0.0f}}},
        {"power off", {{tarn::kPower, 0.0f}, {tarn::kInput, 12.0f}}},
    };
    std::vector<std::pair<std::string, std::vector<float>>> rows;
    for (const Setting& setting : table) {
        // Starts from the defaults again for each row, so one row's changes do not leak into the
        // next.
        std::vector<float> values = defaultValues();
        for (const auto& change : setting.changes) {
            values[static_cast<size_t>(change.first)] = change.second;
        }
        rows.emplace_back(setting.name, values);
    }
    // Created only for its list of programs, whose plainValues are used as whole rows without
    // going through the defaults.
    tarn::PluginTarnComp programs;
    for (const zor::FactoryProgram& program : programs.programs) {
        rows.emplace_back(program.name, program.plainValues);
    }
    double worstOfAll = 0.0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        // The solver is given no settings, so the measurement runs with default ones; both must
        // then step through the same input levels, which worstDifference checks point by point.
        const std::vector<zor::CurvePoint> measured =
            tarnui::measureTarnCompCurve(row.second, zor::StaticCurveSettings{});
        const std::vector<zor::CurvePoint> solved = tarnui::solveTarnCompCurve(row.second);
        // Ends the whole test on a mismatch, because the comparison would otherwise index past the
        // shorter curve.
        ASSERT_EQ(solved.size(), measured.size());
        double atDb = 0.0;
        const double worst = worstDifference(solved, measured, atDb);
        // Does not stop the loop, so one run reports each row that is out of tolerance.
        EXPECT_LE(worst, kToleranceDb) << "at " << atDb << " dB";
        worstOfAll = std::max(worstOfAll, worst);
    }
    std::printf("solved against measured: worst difference %.4f dB\n", worstOfAll);
}

}  // namespace
