// What the module's factory offers: one audio effect class, described by
// the plug-in that the adapter wraps.
#pragma once

#include <cstdint>

#include "framework/plugin.h"
#include "vst3/vst3_abi.h"

namespace vst3 {
class IPlugView;
}

namespace zor {

class Vst3Component;

struct Vst3ClassDescription {
    vst3::Uid classId;
    const char* name;  // the class name hosts list
    const char* vendor;
    const char* url;
    const char* email;
    const char* subCategories;  // "Fx|Dynamics"
    const char* version;        // "1.1.5"
    PluginFactory factory;
    // The parameter that the host's bypass switch drives inverted (bypass on
    // is this parameter off), or -1 for no bypass parameter.
    int32_t bypassTurnsOff;
    // A new editor view of a component; null: the class has no editor.
    vst3::IPlugView* (*createView)(Vst3Component& component);
};

// The one class of this module; defined beside the module's entry points.
extern const Vst3ClassDescription kVst3Class;

}  // namespace zor
