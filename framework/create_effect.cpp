// createEffect: the module side of VSTPluginMain.
#include <new>

#include "framework/allocation_failures.h"
#include "framework/effect_callbacks.h"
#include "framework/plugin.h"

namespace zor {

vst2::AEffect* createEffect(vst2::HostCallback hostCallback, PluginFactory factory) {
    // A host that answers 0 does not speak VST 2; refuse before anything
    // is allocated. Without a callback there is nobody to ask.
    if (hostCallback != nullptr &&
        hostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    if (factory == nullptr) return nullptr;

    // Construction allocates the registry and the signal-path tables; a
    // failure there can only be reported to the host as a null descriptor.
    // The factory allocates the object itself without throwing (null when
    // that fails); anything the constructor allocates that fails is counted
    // and served from the reserve, so the object is complete but unwanted.
    const uint32_t failuresBefore = allocationFailures();
    Plugin* plugin = factory();
    if (plugin == nullptr) return nullptr;
    if (allocationFailures() != failuresBefore) {
        delete plugin;
        return nullptr;
    }

    auto* effect = new (std::nothrow) vst2::AEffect{};  // zero-filled
    if (effect == nullptr) {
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

    plugin->effect = effect;
    plugin->hostCallback = hostCallback;
    return effect;
}

}  // namespace zor
