// The static curve of a loaded plug-in, for the renderer's plot: the tone
// steps of framework/static_curve.h, driven through the renderer's host on a
// fresh instance with the state of the one that rendered. Main thread only.
#pragma once

#include <vector>

#include "framework/static_curve.h"
#include "tools/render/plugin_session.h"

namespace render {

using CurvePoint = zor::CurvePoint;
using StaticCurveSettings = zor::StaticCurveSettings;

// `fresh` must be a new, not yet configured instance.
std::vector<CurvePoint> measureStaticCurve(PluginSession& fresh,
                                           const PluginSession::Snapshot& state,
                                           const StaticCurveSettings& settings);

}  // namespace render
