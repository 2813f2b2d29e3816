// TarnComp's LV2 identity: the one place that names its URIs. The plug-in
// URI must never change, or hosts lose the sessions and presets that use it.
#pragma once

namespace tarn {
namespace lv2id {

constexpr const char* kPluginUri = "urn:korvane:tarncomp";
// State properties: the whole state chunk, and a factory program to select.
constexpr const char* kStateChunkUri = "urn:korvane:tarncomp:state-chunk";
constexpr const char* kProgramUri = "urn:korvane:tarncomp:program";
// A factory program's preset is this prefix, the program number and a
// short form of its name.
constexpr const char* kPresetUriPrefix = "urn:korvane:tarncomp:preset:";

constexpr const char* kBundleName = "TarnComp.lv2";
constexpr const char* kBinaryName = "TarnComp.so";
constexpr const char* kDescriptionFile = "TarnComp.ttl";
constexpr const char* kPresetsFile = "presets.ttl";

// The window: an X11 UI in a binary of its own beside the plug-in's.
constexpr const char* kUiUri = "urn:korvane:tarncomp:ui";
constexpr const char* kUiBinaryName = "TarnComp_ui.so";

}  // namespace lv2id
}  // namespace tarn
