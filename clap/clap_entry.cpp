// The module's entry functions, its plug-in descriptor and its plug-in
// factory.
#include <cstring>

#include "clap/clap_adapter.h"

namespace zor {
namespace clapformat {
namespace {

uint32_t pluginCount(const clap::PluginFactory*) {
    return 1;
}

const clap::PluginDescriptor* descriptorAt(const clap::PluginFactory*, uint32_t index) {
    return index == 0 ? &pluginDescriptor() : nullptr;
}

const clap::Plugin* createById(const clap::PluginFactory*, const clap::Host* host,
                               const char* pluginId) {
    if (pluginId == nullptr || std::strcmp(pluginId, clapPluginDescription.plugin.id) != 0) {
        return nullptr;
    }
    return createPlugin(host);
}

const clap::PluginFactory kPluginFactory = {&pluginCount, &descriptorAt, &createById};

}  // namespace

const clap::PluginDescriptor& pluginDescriptor() {
    return clapPluginDescription.plugin;
}

// Nothing to set up or tear down: instances own everything they use.
bool entryInit(const char*) {
    return true;
}

void entryDeinit() {}

const void* entryGetFactory(const char* factoryId) {
    if (factoryId == nullptr) return nullptr;
    if (std::strcmp(factoryId, clap::kPluginFactoryId) == 0) return &kPluginFactory;
    if (std::strcmp(factoryId, clap::kPresetDiscoveryFactoryId) == 0 ||
        std::strcmp(factoryId, clap::kPresetDiscoveryFactoryIdCompat) == 0) {
        return &presetDiscoveryFactory();
    }
    return nullptr;
}

}  // namespace clapformat
}  // namespace zor
