// The static curve of a plug-in: output level against input level, measured
// through the plug-in's own processing with steady sine tones.
//
// The plug-in, freshly started with the settings to show, hears a sine tone
// (the same on every input) that steps up in level; after each step it is
// given time to settle before its output is measured. Levels are
// peak-equivalent dBFS (a full-scale sine is 0 dBFS on both axes), so a
// plug-in that changes nothing draws the diagonal.
//
// Format-neutral: whoever measures supplies the block call, whether that is
// a host driving a loaded module or a plug-in object run directly, so every
// picture of the curve comes from the same steps. Not for an audio thread:
// it allocates and runs about 0.6 s of audio per 2 dB step.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zor {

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

// Processes `frames` frames (at most blockFrames) from one buffer per input
// into one buffer per output; the outputs are cleared before each call.
using ProcessBlock = std::function<void(float** inputs, float** outputs, int32_t frames)>;

// 20·log10(linear); -infinity for 0 or less.
double levelDb(double linear);

// The peak amplitude of the tone at a level in dBFS: 10^(levelDb / 20).
double toneAmplitude(double levelDb);

// The curve of a started plug-in with `inputCount` inputs and `outputCount`
// outputs, one point per step from lowestDb to highestDb.
std::vector<CurvePoint> measureToneSteps(int32_t inputCount, int32_t outputCount,
                                         const StaticCurveSettings& settings,
                                         const ProcessBlock& process);

}  // namespace zor
