/*
 * Draws a one-line progress bar on stderr and erases it again. The render reports its frame count
 * to update(), which checks a steady clock to decide whether a redraw is due. finish(), also run
 * by the destructor, wipes the line if one is showing.
 */
#include "tools/render/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace render {

namespace {

constexpr auto kDelayBeforeShowing = std::chrono::milliseconds(300);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

}  // namespace

std::string progressLine(int64_t doneFrames, int64_t totalFrames, double sampleRate, int barWidth) {
    // An empty render counts as complete. The clamp keeps both string lengths below from going
    // negative: 1 of 4 frames at width 40 gives 10 filled and 30 open.
    const double fraction =
        totalFrames > 0 ? std::clamp(static_cast<double>(doneFrames) / totalFrames, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(fraction * barWidth);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
    char numbers[96];
    std::snprintf(numbers, sizeof(numbers), " %3d%%  %.1f s of %.1f s",
                  static_cast<int>(fraction * 100.0),
                  static_cast<double>(std::min(doneFrames, totalFrames)) / sampleRate,
                  static_cast<double>(totalFrames) / sampleRate);
    return line + numbers;
}

ProgressBar::ProgressBar(int64_t totalFrames, double sampleRate, bool enabled)
    : totalFrames_(totalFrames),
      sampleRate_(sampleRate > 0.0 ? sampleRate : 1.0),
      enabled_(enabled),
      start_(Clock::now()),
      lastDraw_(start_) {}

ProgressBar::~ProgressBar() {
    finish();
}

bool ProgressBar::stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(int64_t doneFrames) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kDelayBeforeShowing) return;
    // The interval applies only while a bar is showing, so the first draw never waits for it.
    if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    std::fprintf(stderr, "\r%s",
                 progressLine(doneFrames, totalFrames_, sampleRate_, kBarWidth).c_str());
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (drawn_) {
        std::fputs("\r\033[K", stderr);  // erase the line
        std::fflush(stderr);
        // Makes a second finish() do nothing, so the destructor cannot erase a line printed after
        // an earlier call.
        drawn_ = false;
    }
}

}  // namespace render
