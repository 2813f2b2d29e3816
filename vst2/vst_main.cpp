// The module's one exported symbol.
#include <new>

#include "compressor/plugin_tarncomp.h"
#include "compressor/signal_kernel.h"
#include "vst2/effect_binding.h"

namespace {

zor::Plugin* makeTarnComp() {
    return new (std::nothrow) tarn::PluginTarnComp();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback hostCallback) {
    // A module built for one kernel offers no effect where it cannot run.
    if (tarn::selectedKernel() == nullptr) return nullptr;
    return zor::createEffect(hostCallback, &makeTarnComp);
}
