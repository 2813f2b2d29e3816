// The picture --plot draws (PNG, with cairo).
//
// Left: input and output level over time (RMS lines, with a band reaching
// up to the peak), and under them the gain reduction the plug-in reported.
// Right: the static curve, output level against input level measured with
// steady tones, beside the unity diagonal. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/gain_reduction.h"
#include "tools/render/level_meter.h"
#include "tools/render/static_curve.h"

namespace render {

struct PlotData {
    std::string title;                 // plug-in and input, e.g. "Tarn Comp - song.wav"
    std::vector<std::string> details;  // settings and facts, one short line each
    double sampleRate = 48000.0;
    int64_t windowFrames = 0;  // frames per envelope window
    int64_t totalFrames = 0;
    std::vector<LevelMeter::Window> input;
    std::vector<LevelMeter::Window> output;
    std::optional<GainReductionTrace> gainReduction;
    std::vector<CurvePoint> staticCurve;
    double curveToneHz = 1000.0;  // the tone the curve was measured with
};

// Writes the PNG to `path`; throws RenderError naming `displayPath` on failure.
void writeLevelPlot(const PlotData& data, const std::string& path, const std::string& displayPath);

}  // namespace render
