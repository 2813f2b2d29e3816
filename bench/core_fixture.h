// One compressor core driven through a signal kernel as the module drives
// it, with the work around it at rest (unity controls, no switch): spans of
// 64 frames over a 512-frame tone whose level sits inside the knee, so the
// gain computer takes its usual path. Shared by the benchmarks that time
// the core, so that their figures describe the same work.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/latency_delay.h"
#include "compressor/signal_kernel.h"

namespace corebench {

constexpr float kHostRate = 44100.0f;
constexpr size_t kFrames = 512;
constexpr int32_t kSpanFrames = 64;

inline std::vector<float> testTone() {
    std::vector<float> input(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        input[i] = 0.8f * std::sin(6.2831855f * 220.0f * static_cast<float>(i) / kHostRate);
    }
    return input;
}

// The stereo choice 0.5 is Link, the plug-in's default: the gain computer
// takes one logarithm and one power, for the louder channel.
inline tarn::BlockSettings settingsFor(const tarn::CompressorCore& core) {
    const tarn::BlockControls controls{8.0f, 0.8f, 50.0f, 0.0f, 0.5f};
    return tarn::computeBlockSettings(controls,
                                      kHostRate * static_cast<float>(1 << core.oversample));
}

class KernelCore {
public:
    KernelCore(const tarn::SignalKernel& kernel, int32_t oversample) : kernel_(kernel) {
        core_.reset();
        core_.oversample = oversample;
        settings_ = settingsFor(core_);
        inL_ = testTone();
        inR_.resize(kFrames);
        for (size_t i = 0; i < kFrames; ++i) inR_[i] = -inL_[i];
        outL_.resize(kFrames);
        outR_.resize(kFrames);
        span_.frames = kSpanFrames;
        span_.heard = &core_;
        span_.heardSettings = &settings_;
        span_.largestGr = &largestGr_;
        span_.smoothed = smoothed_;
        span_.targets = targets_;
        span_.smoothCoeff = 0.001f;
        span_.gliding = false;
        span_.dryDelay = dry_;
    }
    KernelCore(const KernelCore&) = delete;
    KernelCore& operator=(const KernelCore&) = delete;

    // The tone once through, a span at a time.
    void pass() {
        for (size_t at = 0; at < kFrames; at += kSpanFrames) {
            span_.inL = inL_.data() + at;
            span_.inR = inR_.data() + at;
            span_.outL = outL_.data() + at;
            span_.outR = outR_.data() + at;
            kernel_.processSpan(span_);
        }
    }

    const float* output() const { return outL_.data(); }

private:
    const tarn::SignalKernel& kernel_;
    tarn::CompressorCore core_;
    tarn::BlockSettings settings_;
    std::vector<float> inL_, inR_, outL_, outR_;
    float largestGr_ = 0.0f;
    float smoothed_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float targets_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    tarn::LatencyDelay dry_[2];
    tarn::FrameSpan span_;
};

}  // namespace corebench
