// setParameter, getParameter and processReplacing: thin translations from
// the host's calls to the registry's value cells and the processing driver.
#include "framework/effect_callbacks.h"

#include "framework/plugin.h"

namespace zor {

Plugin* pluginOf(vst2::AEffect* effect) {
    return effect != nullptr ? static_cast<Plugin*>(effect->object) : nullptr;
}

void effectSetParameter(vst2::AEffect* effect, int32_t index, float value) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || index < 0 || index >= plugin->numParameters()) return;
    // Clamps to 0..1, refuses NaN, stores, then notifies parameterChanged.
    // It changes neither the current program nor resetPending.
    plugin->storeNormalized(index, value);
}

float effectGetParameter(vst2::AEffect* effect, int32_t index) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || index < 0 || index >= plugin->numParameters()) return 0.0f;
    return plugin->parameterValue(index);
}

void effectProcessReplacing(vst2::AEffect* effect, float** inputs, float** outputs,
                            int32_t sampleFrames) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || sampleFrames < 1) return;
    plugin->processAudio(inputs, outputs, sampleFrames);
}

}  // namespace zor
