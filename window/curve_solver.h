// The static curve of TarnComp's tone steps (framework/static_curve.h),
// found in a small fraction of the frames the measurement runs.
//
// The tone is periodic, 48 host frames at the curve's 48 kHz (96 core
// frames oversampled, both multiples of the gain computer's eight), so each
// step's output settles towards a periodic state, and everything that moves
// from one period to the next is slow: the detectors' envelopes, the gains
// that follow them, the DC blockers and the side-chain filters. The solver
// runs a started plug-in object itself (the measurement's own settings,
// block processing, oversampling, mid/side, mix, volume and power) a period
// at a time, along the measurement's timeline: each step starts where the
// previous one ended, and settles and is measured for as many periods as
// the measurement's. Where the slow states change by the same ratio from
// period to period, it jumps over many periods at once along that geometric
// series, setting the cores' states where the series leads, and adds up the
// output power of the periods it jumped over the same way. What a step's
// settling leaves undone (a slow release a step has not recovered from) is
// thus in the curve as it is in the measurement.
//
// UI thread only; allocates when made, not while it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/static_curve.h"

namespace tarnui {

class CurveSolver {
public:
    // plainValues: one plain value per parameter, in index order.
    explicit CurveSolver(const std::vector<float>& plainValues);
    ~CurveSolver();
    CurveSolver(const CurveSolver&) = delete;
    CurveSolver& operator=(const CurveSolver&) = delete;

    // Runs about maxFrames core frames (frames of the compressor at its
    // working rate, twice the host's oversampled: what the work costs),
    // whole tone periods. Returns whether the curve is complete.
    bool advance(int64_t maxFrames);
    bool done() const;
    const std::vector<zor::CurvePoint>& points() const { return curve_; }
    // Core frames run so far.
    int64_t framesRun() const { return framesRun_; }

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::vector<zor::CurvePoint> curve_;
    int64_t framesRun_ = 0;
};

// The whole curve at once.
std::vector<zor::CurvePoint> solveTarnCompCurve(const std::vector<float>& plainValues);

}  // namespace tarnui
