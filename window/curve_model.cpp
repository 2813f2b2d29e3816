/*
 * Finds the static curve for a set of parameter values and keeps track of which values it belongs
 * to. A started offline plug-in object is the basis of both routes: the one-piece measurement, and
 * the solver that CurveModel advances in slices. CurveModel holds finished and pending settings
 * apart, so a result is published together with the values it was started for.
 */
#include "window/curve_model.h"

#include <limits>

#include "compressor/plugin_tarncomp.h"
#include "window/curve_solver.h"

namespace tarnui {
namespace {

// The callable keeps a reference, so the plug-in object must outlive it; measureTarnCompCurve
// holds the object until the measurement returns.
zor::ProcessBlock processOf(tarn::PluginTarnComp& plugin) {
    return [&plugin](float** inputs, float** outputs, int32_t frames) {
        plugin.processAudio(inputs, outputs, frames);
    };
}

bool sameCurveSettings(const std::vector<float>& a, const std::vector<float>& b) {
    // Before the first curve the stored settings are empty, so any non-empty set counts as
    // different.
    if (a.size() != b.size()) return false;
    for (size_t p = 0; p < a.size(); ++p) {
        if (shapesCurve(static_cast<int>(p)) && a[p] != b[p]) return false;
    }
    return true;
}

}  // namespace

// A fresh object, set up the way a host sets up a new instance: rate and
// block size, the parameters, then processing switched on.
std::unique_ptr<tarn::PluginTarnComp> startedTarnComp(const std::vector<float>& plainValues,
                                                      const zor::StaticCurveSettings& settings) {
    auto plugin = std::make_unique<tarn::PluginTarnComp>();
    plugin->sampleRate = settings.sampleRate;
    plugin->blockSize = settings.blockFrames;
    for (size_t p = 0; p < plainValues.size(); ++p) {
        // The two skipped parameters keep the values the new object gave them.
        if (shapesCurve(static_cast<int>(p))) {
            plugin->setParameterPlain(static_cast<int32_t>(p), plainValues[p]);
        }
    }
    plugin->activate();
    return plugin;
}

bool shapesCurve(int parameter) {
    return parameter != tarn::kGrMeter && parameter != tarn::kBrokenMeter;
}

std::vector<zor::CurvePoint> measureTarnCompCurve(const std::vector<float>& plainValues,
                                                  const zor::StaticCurveSettings& settings) {
    auto plugin = startedTarnComp(plainValues, settings);
    return zor::measureToneSteps(plugin->numInputs, plugin->numOutputs, settings,
                                 processOf(*plugin));
}

CurveModel::CurveModel() = default;
CurveModel::~CurveModel() = default;

bool CurveModel::isStale(const std::vector<float>& plainValues) const {
    // While a search runs, only its own settings count: with A finished and B pending, going back
    // to A is stale again.
    if (measuring_) return !sameCurveSettings(plainValues, pendingFor_);
    return !sameCurveSettings(plainValues, measuredFor_);
}

void CurveModel::start(const std::vector<float>& plainValues) {
    pendingFor_ = plainValues;
    measuring_ = true;
    // A solver is bound to the values it was made with, so it cannot be kept for new ones.
    solver_.reset();
}

bool CurveModel::advance(int64_t maxFrames) {
    if (!measuring_) return false;
    // Making the solver (a started plug-in object) costs little beside its
    // frames.
    if (!solver_) solver_ = std::make_unique<CurveSolver>(pendingFor_);
    if (!solver_->advance(maxFrames)) return false;
    points_ = solver_->points();
    measuredFor_ = pendingFor_;
    measuring_ = false;
    solver_.reset();
    return true;
}

void CurveModel::measure(const std::vector<float>& plainValues) {
    start(plainValues);
    // With this budget the solver's loop ends only when the curve is complete, so one call is
    // enough.
    advance(std::numeric_limits<int64_t>::max());
}

}  // namespace tarnui
