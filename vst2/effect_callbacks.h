// The four callbacks that the effect descriptor hands to the host.
//
// Each finds its zor::Plugin through the descriptor's object field and does
// nothing (answers 0) when there is none. The module is built without
// exception support, so none of them can let an exception reach the host.
// The dispatcher runs on the host's request threads (and effProcessEvents on
// its audio thread); setParameter and getParameter on any thread;
// processReplacing on the audio thread, allocation-free.
#pragma once

#include <cstdint>

#include "vst2/vst2_abi.h"

namespace zor {

class Plugin;

// The instance behind a descriptor, or null for a null descriptor or object.
Plugin* pluginOf(vst2::AEffect* effect);

intptr_t effectDispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                          void* ptr, float opt);
void effectSetParameter(vst2::AEffect* effect, int32_t index, float value);
float effectGetParameter(vst2::AEffect* effect, int32_t index);
void effectProcessReplacing(vst2::AEffect* effect, float** inputs, float** outputs,
                            int32_t sampleFrames);

}  // namespace zor
