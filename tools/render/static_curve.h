// The static curve of a plug-in: output level against input level, measured
// through the plug-in itself with steady sine tones.
//
// A fresh instance gets the same state as the one that rendered, then
// hears a sine tone (1 kHz unless the rate is low) on every input that
// steps up in level; after each step it is given time to settle before the
// output is measured. Levels are peak-equivalent dBFS (a full-scale sine
// is 0 dBFS on both axes), so a plug-in that changes nothing draws the
// diagonal. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/render/plugin_session.h"

namespace render {

struct CurvePoint {
    double inputDb;
    double outputDb;  // -infinity when the plug-in gave silence
};

struct StaticCurveSettings {
    double sampleRate = 48000.0;
    int32_t blockFrames = 512;
    double toneHz = 1000.0;
    double lowestDb = -60.0;
    double highestDb = 0.0;
    double stepDb = 2.0;
    double settleSeconds = 0.5;
    double measureSeconds = 0.1;
};

// `fresh` must be a new, not yet configured instance.
std::vector<CurvePoint> measureStaticCurve(PluginSession& fresh,
                                           const PluginSession::Snapshot& state,
                                           const StaticCurveSettings& settings);

}  // namespace render
