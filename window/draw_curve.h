// Drawing of the static curve: output dBFS against input dBFS over the
// measured range, the unity diagonal, and the threshold marked where the
// detector meets it (its dBFS less the input gain). UI thread only.
#pragma once

#include <cairo.h>

#include <vector>

#include "framework/static_curve.h"
#include "window/layout.h"

namespace tarnui {

// thresholdInputDb: the input level, in dBFS before the input gain, at
// which the detector reaches the threshold.
void drawStaticCurve(cairo_t* cr, const Rect& plot, const std::vector<zor::CurvePoint>& points,
                     double thresholdInputDb, bool measuring);

}  // namespace tarnui
