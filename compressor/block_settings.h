// The coefficient set one compressor core uses for one block, and how it is
// derived from the parameters. Made once per block and core (never per
// sample), for the core's own working rate so that time constants and
// corners stay the same in seconds and hertz at either rate.
#pragma once

#include <cstdint>

namespace tarn {

enum class StereoMode : int32_t {
    Dual = 0,     // each channel computes its own gain
    Link = 1,     // both channels take the larger gain reduction
    MidSide = 2,  // mid and side are compressed; encoded before, decoded after the core
};

struct BlockSettings {
    float thresholdDb;
    float attackCoeff;   // envelope coefficient while the detector input rises above it
    float releaseCoeff;  // envelope coefficient otherwise
    float hpfCoeff;      // side-chain high-pass coefficient; 1.0 when the filter is off
    float dcCoeff;       // pole of the DC blocker behind the saturator
    bool hpfOn;
    StereoMode stereoMode;
};

// What blockSettingsFrom reads from the parameters: plain values of
// threshold, release (s) and attack (ms), normalised values of the
// side-chain filter and stereo choices.
struct BlockControls {
    float thresholdPlain;
    float releaseSeconds;
    float attackMs;
    float sidechainNormalized;
    float stereoNormalized;
};

// workingRate is the core's rate in Hz: the host rate, doubled when oversampling.
// Any rate gives finite, stable coefficients (envelope coefficients in 0..1,
// DC-blocker pole in 0..1 exclusive of 1, high-pass coefficient in 0..1); a
// rate that is not a positive number counts as the lowest possible rate.
// Allocates nothing; called once per block and core on the audio thread.
BlockSettings computeBlockSettings(const BlockControls& controls, float workingRate);

// The threshold's level in dBFS for its plain value (0 is -2 dBFS, each step
// down 1.75 dB lower): what the core compares with and what the display
// shows. Defined out of line, so that it is compiled for the baseline only.
float thresholdDbOf(float thresholdPlain);

}  // namespace tarn
