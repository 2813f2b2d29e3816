// The module's entry points and the class it offers.
#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"
#include "compressor/product_names.h"
#include "vst3/class_description.h"
#include "vst3/factory.h"
#ifdef TARNCOMP_VST3_EDITOR
#include "vst3/plug_view.h"
#endif

namespace zor {

// Stored projects refer to the class by this identifier: it never changes.
const Vst3ClassDescription kVst3Class = {
    vst3::makeUid(0x7E6B58BC, 0xDB084383, 0x8D3C2CC7, 0xD4F4448C),
    tarn::kEffectName,
    "Korvane",
    "",
    "",
    "Fx|Dynamics",
    TARNCOMP_VERSION_STRING,
    &tarn::createTarnComp,
    tarn::kPower,
#ifdef TARNCOMP_VST3_EDITOR
    &createTarnCompView,
#else
    nullptr,
#endif
};

}  // namespace zor

#define TARNCOMP_ENTRY extern "C" __attribute__((visibility("default")))

TARNCOMP_ENTRY vst3::IPluginFactory* GetPluginFactory() {
    return zor::moduleFactory();
}

// Nothing to set up or tear down: the factory is static and every instance
// owns what it uses.
TARNCOMP_ENTRY bool ModuleEntry(void* /*sharedLibraryHandle*/) {
    return true;
}

TARNCOMP_ENTRY bool ModuleExit() {
    return true;
}
