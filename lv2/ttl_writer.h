// The Turtle files of an LV2 bundle, written from the plug-in's own
// parameter table and factory programs: manifest.ttl, the plug-in's
// description (ports, ranges, units, scale points, features, extensions)
// and one preset per factory program. Used by the bundle generator at
// build time; nothing here runs inside a host.
#pragma once

#include <cstdint>
#include <string>

#include "framework/plugin.h"
#include "lv2/port_layout.h"

namespace zor {
namespace lv2 {

struct BundleDescription {
    const char* pluginUri;
    const char* binaryName;       // the shared library inside the bundle
    const char* descriptionFile;  // the plug-in's .ttl
    const char* presetsFile;      // the presets' .ttl
    const char* presetUriPrefix;  // a preset's URI: prefix, program number, name
    const char* programUri;       // state property that selects a factory program
    const char* maintainer;
    int32_t minorVersion;
    int32_t microVersion;
    const char* uiUri;         // the plug-in's X11 UI, or null for none
    const char* uiBinaryName;  // its shared library inside the bundle
};

// The shortest decimal text that reads back as exactly this float.
std::string formatFloat(float value);

// Whether a text may serve as an LV2 port symbol.
bool isValidSymbol(const std::string& symbol);

// The URI of factory program `index`.
std::string presetUri(const BundleDescription& bundle, const Plugin& plugin, int32_t index);

std::string manifestTtl(const BundleDescription& bundle, const Plugin& plugin);
std::string pluginTtl(const BundleDescription& bundle, const Plugin& plugin,
                      const PortLayout& layout);
std::string presetsTtl(const BundleDescription& bundle, const Plugin& plugin,
                       const PortLayout& layout);

}  // namespace lv2
}  // namespace zor
