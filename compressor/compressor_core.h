// The valve-style compressor core: a feedback peak detector, a quadratic
// soft knee whose ratio rises with the overshoot, a control-rate gain
// computer (every eighth call) gliding linearly to its target, an asymmetric
// soft saturator and an 8 Hz DC blocker. processFrame wraps compressFrame
// with optional 2x oversampling, mid/side decoding and alignment to a
// constant latency of 31 host frames in both modes.
//
// Audio thread only; fixed-size state, no allocation, no pointers. Runs
// under the processing driver's flush-to-zero mode.
#pragma once

#include <cstdint>

#include "compressor/block_settings.h"
#include "compressor/halfband_filter.h"
#include "compressor/latency_delay.h"

namespace tarn {

constexpr int32_t kCoreLatencyFrames = 31;

// What the saturator u / (1 + 0.12 |u|) tends to as u grows: 1 / 0.12 in
// single precision, the value it gives exactly wherever 0.12 u is exact.
// Where u overflows (inputs of about 7.5e19 and more) the quotient is
// infinity over infinity, and the saturator gives this instead.
constexpr float kSaturatorLimit = 1.0f / 0.12f;

struct ChannelState {
    float hpfPrevIn = 0.0f;
    float hpfPrevOut = 0.0f;
    float envelope = 0.0f;  // linear peak level seen by the detector
    float gain = 1.0f;      // linear gain applied
    float gainStep = 0.0f;  // added to gain on every call
    float satPrevOut = 0.0f;
    float dcPrevOut = 0.0f;
};

struct CompressorCore {
    ChannelState channel[2];
    HalfbandFilter upsampler[2];
    HalfbandFilter downsampler[2];
    LatencyDelay latency[2];
    int32_t detectorPhase = 0;  // the gain computer runs when this is 0
    int32_t oversample = 0;     // 0: host rate, 1: twice the host rate

    // Designs the half-band taps of all four filters.
    CompressorCore();

    // One frame at the working rate. grMax, when not null, is raised to the
    // largest gain reduction (dB) the gain computer produces.
    void compressFrame(float in1, float in2, const BlockSettings& settings, float* grMax,
                       float& out1, float& out2);

    // One host-rate frame: oversampling, mid/side decode, latency alignment.
    void processFrame(float in1, float in2, const BlockSettings& settings, float* grMax,
                      float& out1, float& out2);

    // Clean state; keeps the taps and the oversample flag.
    void reset();

    // Takes over both channel states of another core, with gainStep and
    // detectorPhase set to 0. Histories, rings and oversample are not copied.
    void copyChannelState(const CompressorCore& source);

    // True while every feedback state value is finite.
    bool stateIsFinite() const;
};

}  // namespace tarn
