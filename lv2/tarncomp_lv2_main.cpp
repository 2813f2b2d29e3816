// The LV2 binary's one exported symbol.
#include <lv2/core/lv2.h>

#include "compressor/plugin_tarncomp.h"
#include "lv2/lv2_adapter.h"
#include "lv2/tarncomp_lv2.h"

namespace {

// Static storage keeps the description alive longer than any instance, and constant initialisation
// leaves no code to run at load.
constexpr zor::lv2::PluginDescription kTarnComp = {tarn::lv2id::kPluginUri, &tarn::createTarnComp,
                                                   tarn::lv2id::kStateChunkUri,
                                                   tarn::lv2id::kProgramUri};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
    // Hosts ask with rising indices until they get null, so 1 ends the list.
    return index == 0 ? zor::lv2::descriptorFor(kTarnComp) : nullptr;
}
