// The render loop: input frames through the plug-in into the output.
//
// Reads the source block by block, feeds the plug-in's inputs (a stereo
// file goes to the first two, a mono file to both of them, a stereo file to
// a mono plug-in is mixed to one; further inputs such as side chains get
// silence),
// calls processReplacing, and writes the plug-in's outputs. With
// removeLatency the first `latency` output frames are dropped and as many
// frames of silence are fed after the input, so the output lines up with
// the input sample for sample and has its length. Levels of input and
// output and the plug-in's meter reports are collected on the way. The
// plug-in must be configured and switched on. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/render/gain_reduction.h"
#include "tools/render/level_meter.h"

namespace render {

class AudioSink;
class AudioSource;
class PluginSession;
class ProgressBar;

struct RenderSettings {
    int32_t blockFrames = 512;
    bool removeLatency = true;
    int64_t envelopeWindowFrames = 0;  // 0: no level envelope
};

struct RenderResult {
    RenderResult(int32_t inputChannelCount, int32_t outputChannelCount,
                 int64_t envelopeWindowFrames)
        : input(inputChannelCount, envelopeWindowFrames),
          output(outputChannelCount, envelopeWindowFrames) {}

    LevelMeter input;
    LevelMeter output;
    std::optional<GainReductionTrace> gainReduction;  // only for a plug-in with a meter
    int64_t frames = 0;                               // input frames, and output frames written
    int64_t expectedInputFrames = 0;  // what the input file promised (more when it is damaged)
    std::string inputDamage;          // why the input ended early, or empty
    int32_t latencyFrames = 0;        // the plug-in's reported latency
    bool latencyRemoved = false;
    int32_t outputChannels = 0;
    double sampleRate = 0.0;
    double elapsedSeconds = 0.0;  // wall-clock time of the loop
};

RenderResult renderThrough(PluginSession& plugin, AudioSource& source, AudioSink& sink,
                           const RenderSettings& settings, ProgressBar& progress);

// Fills the plug-in's input channels from interleaved file frames.
void feedInputs(const float* interleaved, int32_t fileChannels, float* const* inputs,
                int32_t pluginInputs, int32_t frames);

}  // namespace render
