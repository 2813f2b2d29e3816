// The LV2 adapter: one LV2_Descriptor over any plug-in of the framework.
//
// An instance owns one zor::Plugin and is its HostLink. run() reads every
// input control port once, applies the values that changed since the last
// run (plain value -> the descriptor's toNormalized -> the value cell, the
// same store a VST 2 host's plain-value entry makes; NaN is ignored, values
// out of range are clamped), then hands the block to the core's processing
// driver and writes the output ports: the plug-in's own parameter reports
// (a meter) hold the last value it announced, the latency port the
// plug-in's latency. A missing audio or input control buffer skips the
// block. activate is the VST 2 mains-on (prepare when due, then reset),
// carried out by the next run once that run's control values are stored.
//
// State: the whole state chunk is saved and restored as one property; a
// property naming a factory program selects it, as a program change does.
// After a restore the port values the host holds are taken as they are at
// the next run instead of being applied over the restored state.
//
// Threads: run on the audio thread, allocation-free and lock-free; state
// save on any thread but the instantiation one; everything else as the LV2
// threading classes say.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

#include "framework/plugin.h"

namespace zor {
namespace lv2 {

// Constant data only, so that a module can hold it without running any
// code when it is loaded.
struct PluginDescription {
    const char* uri;
    PluginFactory factory;
    const char* stateChunkUri;
    const char* programUri;
};

// The descriptor of the plug-in the module was built for. The description
// must outlive every instance.
const LV2_Descriptor* descriptorFor(const PluginDescription& description);

}  // namespace lv2
}  // namespace zor
