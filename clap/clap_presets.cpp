// The preset-discovery factory: one provider that declares the plug-in's
// factory programs as presets inside the plug-in file. Their load keys
// are the program numbers, which the preset-load extension takes back.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "clap/clap_adapter.h"
#include "framework/request_guard.h"

namespace zor {
namespace clapformat {
namespace {

// The callback table the host sees and the state behind it share one allocation. The host holds
// only a pointer to object, whose provider_data points back to this struct, so each callback that
// needs the state gets it through providerOf.
struct Provider {
    clap::PresetProvider object{};
    const clap::PresetIndexer* indexer = nullptr;
};

Provider* providerOf(const clap::PresetProvider* provider) {
    return provider != nullptr ? static_cast<Provider*>(provider->provider_data) : nullptr;
}

const clap::PresetProviderDescriptor& providerDescriptor() {
    return clapPluginDescription.presetProvider;
}

bool providerInit(const clap::PresetProvider* provider) {
    Provider* self = providerOf(provider);
    // The indexer was stored by createProvider without a check of its functions, so
    // declare_location is tested here before its first use.
    if (self == nullptr || self->indexer == nullptr || self->indexer->declare_location == nullptr) {
        return false;
    }
    // The path is null because the presets live inside the plug-in file; providerMetadata accepts
    // just this kind with a null location. The struct is local, so its address holds only during
    // the call.
    const clap::PresetLocation location = {clap::kPresetIsFactoryContent,
                                           clapPluginDescription.plugin.name,
                                           clap::kPresetLocationPlugin, nullptr};
    return self->indexer->declare_location(self->indexer, &location);
}

void providerDestroy(const clap::PresetProvider* provider) {
    delete providerOf(provider);
}

bool providerMetadata(const clap::PresetProvider* provider, uint32_t kind, const char* location,
                      const clap::PresetMetadataReceiver* receiver) {
    if (providerOf(provider) == nullptr || receiver == nullptr ||
        receiver->begin_preset == nullptr || kind != clap::kPresetLocationPlugin ||
        location != nullptr) {
        return false;
    }
    // The names come from the plug-in itself, so they are the programs a
    // loaded instance has.
    std::unique_ptr<Plugin> plugin = constructPlugin(clapPluginDescription.factory);
    if (!plugin) return false;
    // Declared after plugin, so it is destroyed before the plug-in it refers to.
    RequestGuard guard(*plugin);
    const clap::UniversalPluginId pluginId = {"clap", clapPluginDescription.plugin.id};
    for (int32_t i = 0; i < plugin->numPrograms(); ++i) {
        // Program 7 gets the key "7". The longest 32-bit number takes 11 characters and a
        // terminator, so 16 bytes are enough.
        char key[16];
        std::snprintf(key, sizeof key, "%d", static_cast<int>(i));
        // A false from the receiver ends the listing early but is not a failure: the result below
        // depends on the guard alone.
        if (!receiver->begin_preset(receiver, plugin->programs[static_cast<size_t>(i)].name.c_str(),
                                    key)) {
            break;
        }
        // Only begin_preset is required of a receiver. The other calls add details to the preset
        // just begun, so they must follow it, and each is left out if the receiver lacks it.
        if (receiver->add_plugin_id != nullptr) receiver->add_plugin_id(receiver, &pluginId);
        if (receiver->set_flags != nullptr) {
            receiver->set_flags(receiver, clap::kPresetIsFactoryContent);
        }
        if (receiver->add_creator != nullptr) {
            receiver->add_creator(receiver, clapPluginDescription.plugin.vendor);
        }
    }
    return !guard.failed();
}

const void* providerExtension(const clap::PresetProvider*, const char*) {
    return nullptr;
}

uint32_t providerCount(const clap::PresetDiscoveryFactory*) {
    return 1;
}

const clap::PresetProviderDescriptor* providerAt(const clap::PresetDiscoveryFactory*,
                                                 uint32_t index) {
    return index == 0 ? &providerDescriptor() : nullptr;
}

const clap::PresetProvider* createProvider(const clap::PresetDiscoveryFactory*,
                                           const clap::PresetIndexer* indexer,
                                           const char* providerId) {
    // The null test must come before the comparison, since a std::string cannot be built from a
    // null pointer.
    if (indexer == nullptr || providerId == nullptr ||
        std::string(providerId) != clapPluginDescription.presetProvider.id) {
        return nullptr;
    }
    // A failed allocation becomes a null result here instead of an exception thrown through the
    // host's call. The host owns the provider from then on and frees it through destroy.
    auto* provider = new (std::nothrow) Provider();
    if (provider == nullptr) return nullptr;
    provider->indexer = indexer;
    provider->object.desc = &providerDescriptor();
    provider->object.provider_data = provider;
    provider->object.init = &providerInit;
    provider->object.destroy = &providerDestroy;
    provider->object.get_metadata = &providerMetadata;
    provider->object.get_extension = &providerExtension;
    return &provider->object;
}

const clap::PresetDiscoveryFactory kFactory = {&providerCount, &providerAt, &createProvider};

}  // namespace

const clap::PresetDiscoveryFactory& presetDiscoveryFactory() {
    return kFactory;
}

}  // namespace clapformat
}  // namespace zor
