// A progress bar on stderr for renders that take a while.
//
// Drawn only when stderr is a terminal, and only once the render has run
// for a moment (short renders never flash a bar); redrawn at most ten
// times a second on one line, and erased when done, so the report that
// follows starts on a clean line. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace render {

class ProgressBar {
public:
    ProgressBar(int64_t totalFrames, double sampleRate, bool enabled);
    ~ProgressBar();

    void update(int64_t doneFrames);
    void finish();

    static bool stderrIsTerminal();

private:
    using Clock = std::chrono::steady_clock;
    int64_t totalFrames_;
    double sampleRate_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

// One line of the bar: "[#######.............]  35%  12.0 s of 34.3 s".
std::string progressLine(int64_t doneFrames, int64_t totalFrames, double sampleRate, int barWidth);

}  // namespace render
