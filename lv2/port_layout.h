// PortLayout: how a plug-in of the framework appears as LV2 ports.
//
// Fixed order: the audio inputs, the audio outputs, one input control port
// per parameter the host sets (in parameter index order), one output
// control port per parameter the plug-in writes itself (a meter), and the
// latency output. Control ports carry plain values in the parameter's own
// unit. Both the plug-in binary and the generator of its description build
// the layout from the same parameter table, so they cannot disagree.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/plugin.h"

namespace zor {
namespace lv2 {

enum class PortRole { AudioIn, AudioOut, ControlIn, ControlOut, Latency };

struct PortSpec {
    PortRole role;
    int32_t channel;    // audio ports: channel number, else -1
    int32_t parameter;  // control ports: parameter index, else -1
};

struct PortLayout {
    std::vector<PortSpec> ports;           // index = LV2 port number
    std::vector<int32_t> controlInPorts;   // port numbers of ControlIn ports, in order
    std::vector<int32_t> controlOutPorts;  // port numbers of ControlOut ports, in order
    int32_t latencyPort = -1;
};

// The parameters whose descriptors say the plug-in writes them become output
// ports, every other parameter an input port.
PortLayout makePortLayout(const Plugin& plugin);

}  // namespace lv2
}  // namespace zor
