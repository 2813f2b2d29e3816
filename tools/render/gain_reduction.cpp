/*
 * Sums up the recorded meter readings as a mean weighted by how long each was held, and as a plain
 * maximum.
 */
#include "tools/render/gain_reduction.h"

#include <algorithm>

namespace render {

double GainReductionTrace::meanDb(int64_t totalFrames) const {
    if (totalFrames <= 0) return 0.0;
    double weighted = 0.0;
    double held = 0.0;
    int64_t from = 0;
    for (const Report& report : reports_) {
        // Clamping keeps spans from going negative or past the end: with 100 frames and 6 dB
        // reported at frame 40, the mean is 6 * 60 / 100 = 3.6.
        const int64_t until = std::clamp<int64_t>(report.frame, from, totalFrames);
        weighted += held * static_cast<double>(until - from);
        from = until;
        held = report.reductionDb;
    }
    weighted += held * static_cast<double>(totalFrames - from);
    return weighted / static_cast<double>(totalFrames);
}

double GainReductionTrace::maxDb() const {
    double most = 0.0;
    for (const Report& report : reports_) most = std::max(most, double{report.reductionDb});
    return most;
}

}  // namespace render
