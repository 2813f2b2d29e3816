// The module's one exported symbol.
#include <new>

#include "compressor/plugin_tarncomp.h"
#include "framework/plugin.h"

namespace {

zor::Plugin* makeTarnComp() {
    // When malloc fails, plain new would take the object from the reserve or abort; nothrow gives
    // createEffect a null to return.
    return new (std::nothrow) tarn::PluginTarnComp();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback hostCallback) {
    return zor::createEffect(hostCallback, &makeTarnComp);
}
