#include "window/curve_model.h"

#include <memory>

#include "compressor/plugin_tarncomp.h"

namespace tarnui {

bool shapesCurve(int parameter) {
    return parameter != tarn::kGrMeter;
}

std::vector<zor::CurvePoint> measureTarnCompCurve(const std::vector<float>& plainValues,
                                                  const zor::StaticCurveSettings& settings) {
    // A fresh object, set up the way a host sets up a new instance: rate and
    // block size, the parameters, then processing switched on.
    auto plugin = std::make_unique<tarn::PluginTarnComp>();
    plugin->sampleRate = settings.sampleRate;
    plugin->blockSize = settings.blockFrames;
    for (size_t p = 0; p < plainValues.size(); ++p) {
        if (shapesCurve(static_cast<int>(p))) {
            plugin->setParameterPlain(static_cast<int32_t>(p), plainValues[p]);
        }
    }
    plugin->activate();
    tarn::PluginTarnComp& running = *plugin;
    return zor::measureToneSteps(plugin->numInputs, plugin->numOutputs, settings,
                                 [&running](float** inputs, float** outputs, int32_t frames) {
                                     running.processAudio(inputs, outputs, frames);
                                 });
}

bool CurveModel::isStale(const std::vector<float>& plainValues) const {
    if (plainValues.size() != measuredFor_.size()) return true;
    for (size_t p = 0; p < plainValues.size(); ++p) {
        if (shapesCurve(static_cast<int>(p)) && plainValues[p] != measuredFor_[p]) return true;
    }
    return false;
}

void CurveModel::measure(const std::vector<float>& plainValues) {
    points_ = measureTarnCompCurve(plainValues, zor::StaticCurveSettings{});
    measuredFor_ = plainValues;
}

}  // namespace tarnui
