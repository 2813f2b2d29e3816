// The built-in demo: four bars of drums (kick, snare, hi-hats) and a
// synthesised bass line at 120 beats per minute, stereo, 8.7
// seconds, synthesised in code. The second half is played harder than the
// first, so a compressor's gain reduction visibly changes. The result is
// the same on every run and machine (own noise generator, no clock, no
// random device); it peaks at -1 dBFS.
#pragma once

#include <memory>
#include <vector>

#include "tools/render/audio_reader.h"

namespace render {

constexpr double kDemoSampleRate = 48000.0;
constexpr int kDemoChannels = 2;

// Interleaved stereo frames at the given sample rate.
std::vector<float> synthesizeDemo(double sampleRate = kDemoSampleRate);

// The demo as an input source labelled "built-in demo".
std::unique_ptr<AudioSource> makeDemoSource();

}  // namespace render
