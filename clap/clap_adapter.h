// The CLAP adapter: one plug-in of the framework as a CLAP plug-in.
//
// A module built with it defines `clap_entry` from entryFunctions() and
// the description of its plug-in (clapPluginDescription, defined by the
// module's main file). The entry offers the plug-in factory, whose one
// plug-in wraps a zor::Plugin made by the description's factory, and the
// preset-discovery factory, which lists the plug-in's factory programs.
//
// Threads follow CLAP's rules: process and the parameter flush during
// processing on the audio thread (allocation-free, lock-free), everything
// else on the host's main thread.
#pragma once

#include "clap/clap_abi.h"
#include "framework/plugin.h"

namespace zor {
namespace clapformat {

// Constant data only, so that the module holds it without running code
// when it is loaded.
struct Description {
    // Identifier (reverse-domain, never changed once published), name,
    // vendor, version, features: what the factory shows hosts.
    clap::PluginDescriptor plugin;
    // The provider that lists the factory programs as presets.
    clap::PresetProviderDescriptor presetProvider;
    // How long the output goes on after the input falls silent, beyond the
    // latency (seconds; the tail reported is this at the host's rate plus
    // the latency).
    double tailSeconds;
    PluginFactory factory;
    // The window's extensions by id (gui, timer-support, posix-fd-support),
    // or null: a plug-in without a window leaves this null.
    const void* (*windowExtension)(const char* id);
};

// Defined by the module's main file.
extern const Description clapPluginDescription;

// The three entry functions clap_entry points to.
bool entryInit(const char* pluginPath);
void entryDeinit();
const void* entryGetFactory(const char* factoryId);

// The plug-in descriptor handed to hosts.
const clap::PluginDescriptor& pluginDescriptor();
// A new plug-in for `host`, or null (bad arguments, out of memory).
const clap::Plugin* createPlugin(const clap::Host* host);
// The preset-discovery factory.
const clap::PresetDiscoveryFactory& presetDiscoveryFactory();

}  // namespace clapformat
}  // namespace zor
