// The static curve of TarnComp's tone steps (framework/static_curve.h),
// found in a small fraction of the frames the measurement runs.
//
// The tone is periodic, 48 host frames at the curve's 48 kHz (96 core
// frames oversampled, both multiples of the gain computer's eight), so each
// step's output settles towards a periodic state, and everything that moves
// between one period and the next is slow: the detector's envelope, the
// gain that follows it and the DC blocker. The solver runs the compressor
// core's own code (CompressorCore, with the block settings and controls the
// plug-in makes from the same parameters) a period at a time, following the
// measurement's timeline step by step: each step starts where the previous
// one ended, settles and is measured for as long as the measurement's. Where
// the slow states change geometrically from period to period, it jumps over
// many periods at once along that geometric series, and adds up the output
// power of the periods it jumped over the same way. What a step's settling
// leaves undone (a slow release a step has not recovered from) is thus in
// the curve as it is in the measurement.
//
// Both inputs hear the same tone, so both channels of the plug-in give the
// same output in every stereo mode: one channel of one core is enough (the
// other input is silent, which leaves linked and mid/side processing the
// same). The output is the plug-in's mix of that channel with its dry path.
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
