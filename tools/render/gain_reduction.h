// The gain reduction a plug-in reported to the host while rendering.
//
// TarnComp tells its host the meter reading by automating its "GR Meter"
// parameter; the renderer records each report with the frame at which it
// arrived (the end of the block that made it). Between reports the meter
// holds its value, and before the first one it reads 0 dB, as a host's
// meter would. Mean and maximum are taken over that held reading. Values
// are positive dB of reduction. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

class GainReductionTrace {
public:
    struct Report {
        int64_t frame;  // frames processed when the report arrived
        float reductionDb;
    };

    void add(int64_t frame, float reductionDb) { reports_.push_back({frame, reductionDb}); }
    const std::vector<Report>& reports() const { return reports_; }
    bool empty() const { return reports_.empty(); }

    // Time-weighted mean of the held reading over frames [0, totalFrames).
    double meanDb(int64_t totalFrames) const;
    // Largest reported reduction (0 when nothing was reported).
    double maxDb() const;

private:
    std::vector<Report> reports_;
};

}  // namespace render
