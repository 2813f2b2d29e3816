// The static curve for the window's settings: the tone steps of
// framework/static_curve.h (the renderer's plot uses the same), run on an
// offline TarnComp object with the same plain values as the plug-in's
// parameters. It never touches the running plug-in.
//
// UI thread only. The measurement runs about 0.9 million frames, far too
// long for a call from a host; the window shows the same curve found by
// CurveSolver (window/curve_solver.h) in some 33 000 frames instead, run a
// slice at a time from its idle calls (advance()), and shows the old curve
// until the new one is complete. A change of settings while it runs starts
// it again with the newest settings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/static_curve.h"

namespace tarn {
class PluginTarnComp;
}

namespace tarnui {

class CurveSolver;

// A fresh plug-in object with these settings, set up the way the
// measurement's host sets up a new instance, processing switched on.
std::unique_ptr<tarn::PluginTarnComp> startedTarnComp(const std::vector<float>& plainValues,
                                                      const zor::StaticCurveSettings& settings);

// The renderer's measurement for these settings, in one piece.
// plainValues: one plain value per parameter, in index order.
std::vector<zor::CurvePoint> measureTarnCompCurve(const std::vector<float>& plainValues,
                                                  const zor::StaticCurveSettings& settings);

class CurveModel {
public:
    CurveModel();
    ~CurveModel();
    CurveModel(const CurveModel&) = delete;
    CurveModel& operator=(const CurveModel&) = delete;

    // Whether the curve of these settings is neither the one held nor the
    // one being measured.
    bool isStale(const std::vector<float>& plainValues) const;
    // Starts finding the curve of these settings (dropping a search for
    // older ones); the solver is made by the next advance().
    void start(const std::vector<float>& plainValues);
    // Runs at most about maxFrames of the solver's frames. Returns true when
    // the new curve has just been completed (and is now points()).
    bool advance(int64_t maxFrames);
    bool measuring() const { return measuring_; }
    // The whole curve at once.
    void measure(const std::vector<float>& plainValues);
    const std::vector<zor::CurvePoint>& points() const { return points_; }

private:
    std::vector<float> measuredFor_;  // the settings of points_
    std::vector<float> pendingFor_;   // the settings being measured
    bool measuring_ = false;
    std::unique_ptr<CurveSolver> solver_;
    std::vector<zor::CurvePoint> points_;
};

// Whether a parameter is one of the settings a curve is measured with:
// all but the meter the plug-in writes itself and Broken Mtr, which holds
// that meter and changes no sample.
bool shapesCurve(int parameter);

}  // namespace tarnui
