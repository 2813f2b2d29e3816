// The module's one exported symbol.
#include "compressor/plugin_tarncomp.h"
#include "vst2/effect_binding.h"

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback hostCallback) {
    // A module built for one kernel offers no effect where it cannot run:
    // its factory gives no instance there.
    return zor::createEffect(hostCallback, &tarn::createTarnComp);
}
