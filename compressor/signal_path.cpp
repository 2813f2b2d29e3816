// Signal path of PluginTarnComp: not finished yet. processBlock currently
// writes nothing (the driver has already silenced separate output buffers).
#include "compressor/plugin_tarncomp.h"

namespace tarn {

void PluginTarnComp::prepare(double, int32_t) {}
void PluginTarnComp::reset() {}
void PluginTarnComp::processBlock(zor::AudioBlock&) {}
BlockSettings PluginTarnComp::makeBlockSettings(int32_t) const { return BlockSettings{}; }

}  // namespace tarn
