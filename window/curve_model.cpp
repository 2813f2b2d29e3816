#include "window/curve_model.h"

#include <limits>

#include "compressor/plugin_tarncomp.h"

namespace tarnui {
namespace {

// A fresh object, set up the way a host sets up a new instance: rate and
// block size, the parameters, then processing switched on.
std::unique_ptr<tarn::PluginTarnComp> startedPlugin(const std::vector<float>& plainValues,
                                                    const zor::StaticCurveSettings& settings) {
    auto plugin = std::make_unique<tarn::PluginTarnComp>();
    plugin->sampleRate = settings.sampleRate;
    plugin->blockSize = settings.blockFrames;
    for (size_t p = 0; p < plainValues.size(); ++p) {
        if (shapesCurve(static_cast<int>(p))) {
            plugin->setParameterPlain(static_cast<int32_t>(p), plainValues[p]);
        }
    }
    plugin->activate();
    return plugin;
}

zor::ProcessBlock processOf(tarn::PluginTarnComp& plugin) {
    return [&plugin](float** inputs, float** outputs, int32_t frames) {
        plugin.processAudio(inputs, outputs, frames);
    };
}

bool sameCurveSettings(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t p = 0; p < a.size(); ++p) {
        if (shapesCurve(static_cast<int>(p)) && a[p] != b[p]) return false;
    }
    return true;
}

}  // namespace

bool shapesCurve(int parameter) {
    return parameter != tarn::kGrMeter && parameter != tarn::kBrokenMeter;
}

std::vector<zor::CurvePoint> measureTarnCompCurve(const std::vector<float>& plainValues,
                                                  const zor::StaticCurveSettings& settings) {
    auto plugin = startedPlugin(plainValues, settings);
    return zor::measureToneSteps(plugin->numInputs, plugin->numOutputs, settings,
                                 processOf(*plugin));
}

CurveModel::CurveModel() = default;
CurveModel::~CurveModel() = default;

bool CurveModel::isStale(const std::vector<float>& plainValues) const {
    if (measuring_) return !sameCurveSettings(plainValues, pendingFor_);
    return !sameCurveSettings(plainValues, measuredFor_);
}

void CurveModel::start(const std::vector<float>& plainValues) {
    pendingFor_ = plainValues;
    measuring_ = true;
    steps_.reset();
    plugin_.reset();
}

bool CurveModel::advance(int64_t maxFrames) {
    if (!measuring_) return false;
    const zor::StaticCurveSettings settings;
    if (!plugin_) {
        // Making and starting the object is a slice of its own.
        plugin_ = startedPlugin(pendingFor_, settings);
        steps_ =
            std::make_unique<zor::ToneSteps>(plugin_->numInputs, plugin_->numOutputs, settings);
        return false;
    }
    if (!steps_->advance(maxFrames, processOf(*plugin_))) return false;
    points_ = steps_->points();
    measuredFor_ = pendingFor_;
    measuring_ = false;
    steps_.reset();
    plugin_.reset();
    return true;
}

void CurveModel::measure(const std::vector<float>& plainValues) {
    start(plainValues);
    advance(0);
    advance(std::numeric_limits<int64_t>::max());
}

}  // namespace tarnui
