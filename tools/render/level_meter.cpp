/*
 * Measures interleaved audio in one pass: add() feeds linear totals for the whole signal and, when
 * a window length is set, for the current envelope window. The whole-signal getters convert to
 * decibels on request, so they can be read between calls to add(). Windows carry on across calls,
 * so block sizes do not move their boundaries.
 */
#include "tools/render/level_meter.h"

#include <cmath>
#include <limits>

namespace render {

double toDb(double linear) {
    // The negated test catches zero, negative values and NaN alike, so log10 sees only positive
    // numbers.
    if (!(linear > 0.0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(linear);
}

LevelMeter::LevelMeter(int32_t channels, int64_t windowFrames)
    : channels_(channels), windowFrames_(windowFrames) {}

void LevelMeter::add(const float* interleaved, int64_t frames) {
    for (int64_t f = 0; f < frames; ++f) {
        double framePeak = 0.0;
        double frameSquares = 0.0;
        for (int32_t c = 0; c < channels_; ++c) {
            const double x = interleaved[f * channels_ + c];
            if (!std::isfinite(x)) {
                ++(std::isnan(x) ? nanSamples_ : infiniteSamples_);
                // Skipped so that one such sample cannot spoil the running sums; its frame still
                // counts towards the window, where it weighs as silence.
                continue;
            }
            framePeak = std::fmax(framePeak, std::fabs(x));
            frameSquares += x * x;
        }
        peak_ = std::fmax(peak_, framePeak);
        sumSquares_ += frameSquares;
        if (windowFrames_ > 0) {
            windowPeak_ = std::fmax(windowPeak_, framePeak);
            windowSumSquares_ += frameSquares;
            if (++windowFill_ == windowFrames_) {
                windows_.push_back(
                    {static_cast<float>(toDb(windowPeak_)),
                     static_cast<float>(toDb(std::sqrt(
                         windowSumSquares_ / static_cast<double>(windowFill_ * channels_))))});
                windowPeak_ = 0.0;
                windowSumSquares_ = 0.0;
                windowFill_ = 0;
            }
        }
    }
    frames_ += frames;
}

double LevelMeter::peakDb() const {
    // NaN outranks infinity, whichever came first in the stream.
    if (nanSamples_ > 0) return std::numeric_limits<double>::quiet_NaN();
    if (infiniteSamples_ > 0) return std::numeric_limits<double>::infinity();
    return toDb(peak_);
}

double LevelMeter::rmsDb() const {
    if (nanSamples_ > 0) return std::numeric_limits<double>::quiet_NaN();
    if (infiniteSamples_ > 0) return std::numeric_limits<double>::infinity();
    if (frames_ == 0 || channels_ == 0) return toDb(0.0);
    return toDb(std::sqrt(sumSquares_ / static_cast<double>(frames_ * channels_)));
}

std::vector<LevelMeter::Window> LevelMeter::envelope() const {
    std::vector<Window> out = windows_;
    // Works on a copy and divides by the frames filled so far, so the running window can go on
    // growing afterwards.
    if (windowFill_ > 0) {
        out.push_back({static_cast<float>(toDb(windowPeak_)),
                       static_cast<float>(toDb(std::sqrt(
                           windowSumSquares_ / static_cast<double>(windowFill_ * channels_))))});
    }
    return out;
}

}  // namespace render
