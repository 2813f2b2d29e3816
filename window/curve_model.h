// The static curve for the window's settings: the tone steps of
// framework/static_curve.h (the renderer's plot uses the same), run on an
// offline TarnComp object with the same plain values as the plug-in's ports.
// It never touches the running plug-in.
//
// UI thread only. One measurement runs about 0.9 million frames (some 50 ms,
// twice that oversampled); the window makes it only when the settings
// changed and then stood still.
#pragma once

#include <vector>

#include "framework/static_curve.h"

namespace tarnui {

// plainValues: one plain value per parameter, in index order.
std::vector<zor::CurvePoint> measureTarnCompCurve(const std::vector<float>& plainValues,
                                                  const zor::StaticCurveSettings& settings);

// The curve for the last settings asked for, measured once per change.
class CurveModel {
public:
    // Whether the curve of these settings is not the one held.
    bool isStale(const std::vector<float>& plainValues) const;
    void measure(const std::vector<float>& plainValues);
    const std::vector<zor::CurvePoint>& points() const { return points_; }

private:
    std::vector<float> measuredFor_;
    std::vector<zor::CurvePoint> points_;
};

// Whether a parameter is one of the settings a curve is measured with:
// all but the meter the plug-in writes itself.
bool shapesCurve(int parameter);

}  // namespace tarnui
