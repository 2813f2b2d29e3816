/*
 * Appends the ports group by group, so a port's number is just its place in the vector and the
 * order of the loops is the numbering hosts see. Moving a loop renumbers every port after it.
 */
#include "lv2/port_layout.h"

namespace zor {
namespace lv2 {

PortLayout makePortLayout(const Plugin& plugin) {
    PortLayout layout;
    auto add = [&layout](PortRole role, int32_t channel, int32_t parameter) {
        layout.ports.push_back(PortSpec{role, channel, parameter});
        // The new port's number: with 2 inputs and 2 outputs, the first control port gets 4.
        return static_cast<int32_t>(layout.ports.size()) - 1;
    };
    for (int32_t c = 0; c < plugin.numInputs; ++c) add(PortRole::AudioIn, c, -1);
    for (int32_t c = 0; c < plugin.numOutputs; ++c) add(PortRole::AudioOut, c, -1);
    const auto isOutput = [&plugin](int32_t index) {
        return plugin.parameters[static_cast<size_t>(index)].writtenByPlugin;
    };
    for (int32_t p = 0; p < plugin.numParameters(); ++p) {
        if (!isOutput(p)) layout.controlInPorts.push_back(add(PortRole::ControlIn, -1, p));
    }
    for (int32_t p = 0; p < plugin.numParameters(); ++p) {
        if (isOutput(p)) layout.controlOutPorts.push_back(add(PortRole::ControlOut, -1, p));
    }
    layout.latencyPort = add(PortRole::Latency, -1, -1);
    return layout;
}

}  // namespace lv2
}  // namespace zor
