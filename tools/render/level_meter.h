// Level measurement of a stream of interleaved frames: the whole-signal
// peak and RMS, and a level envelope (peak and RMS per window of frames)
// for the plot. Levels are in dBFS: 20·log10 of the linear level, full
// scale 1.0; silence is -infinity. RMS is taken over every sample of every
// channel. Accumulation is in double precision so that long files do not
// lose the quiet parts. NaN and infinite samples are counted; they make
// the peak and RMS NaN or infinite as arithmetic says, never drop out of
// them (the envelope for the plot skips them). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

double toDb(double linear);  // -infinity for 0

class LevelMeter {
public:
    // windowFrames: length of one envelope window; 0 keeps no envelope.
    LevelMeter(int32_t channels, int64_t windowFrames);

    void add(const float* interleaved, int64_t frames);

    double peakDb() const;
    double rmsDb() const;
    int64_t frames() const { return frames_; }
    int64_t nonFiniteSamples() const { return nanSamples_ + infiniteSamples_; }

    struct Window {
        float peakDb;
        float rmsDb;
    };
    // One entry per complete window, plus the last partial one.
    std::vector<Window> envelope() const;
    int64_t windowFrames() const { return windowFrames_; }

private:
    int32_t channels_;
    int64_t windowFrames_;
    double peak_ = 0.0;
    int64_t nanSamples_ = 0;
    int64_t infiniteSamples_ = 0;
    double sumSquares_ = 0.0;
    int64_t frames_ = 0;
    std::vector<Window> windows_;
    double windowPeak_ = 0.0;
    double windowSumSquares_ = 0.0;
    int64_t windowFill_ = 0;
};

}  // namespace render
