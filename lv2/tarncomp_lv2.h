// TarnComp's LV2 identity: the one place that names its URIs. The plug-in
// URI must never change, or hosts lose the sessions and presets that use it.
#pragma once

#include <cstdint>

#include "compressor/parameter_table.h"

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

// Version 1105 as LV2 writes it: minor 1, micro 5.
constexpr int32_t kMinorVersion = 1;
constexpr int32_t kMicroVersion = 5;

// The parameters TarnComp writes itself, which become output ports.
constexpr int32_t kOutputParameters[] = {kGrMeter};
constexpr int32_t kNumOutputParameters = 1;

}  // namespace lv2id
}  // namespace tarn
