// createEffect: the module side of VSTPluginMain.
#include <new>

#include "framework/plugin.h"
#include "framework/request_guard.h"
#include "vst2/effect_binding.h"
#include "vst2/effect_callbacks.h"

namespace zor {

vst2::AEffect* createEffect(vst2::HostCallback hostCallback, PluginFactory factory) {
    // A host that answers 0 does not speak VST 2; refuse before anything
    // is allocated. Without a callback there is nobody to ask.
    if (hostCallback != nullptr &&
        hostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    // Construction allocates the registry and the signal-path tables; a
    // failure there can only be reported to the host as a null descriptor.
    Plugin* plugin = constructPlugin(factory).release();
    if (plugin == nullptr) return nullptr;

    auto* effect = new (std::nothrow) vst2::AEffect{};  // zero-filled
    auto* binding = new (std::nothrow) EffectBinding();
    if (effect == nullptr || binding == nullptr) {
        delete binding;
        delete effect;
        delete plugin;
        return nullptr;
    }

    const int32_t programCount = plugin->numPrograms();
    effect->magic = vst2::kEffectMagic;
    effect->dispatcher = &effectDispatcher;
    effect->process = nullptr;
    effect->setParameter = &effectSetParameter;
    effect->getParameter = &effectGetParameter;
    effect->numPrograms = programCount > 0 ? programCount : 1;
    effect->numParams = plugin->numParameters();
    effect->numInputs = plugin->numInputs;
    effect->numOutputs = plugin->numOutputs;
    effect->flags = vst2::effFlagsCanReplacing | vst2::effFlagsProgramChunks;
    if (plugin->isSynth) effect->flags |= vst2::effFlagsIsSynth;
    effect->initialDelay = plugin->initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = plugin;
    effect->user = nullptr;
    effect->uniqueID = plugin->uniqueId;
    effect->version = plugin->effectVersion;
    effect->processReplacing = &effectProcessReplacing;
    effect->processDoubleReplacing = nullptr;

    binding->effect = effect;
    binding->hostCallback = hostCallback;
    plugin->hostLink = binding;
    return effect;
}

}  // namespace zor
