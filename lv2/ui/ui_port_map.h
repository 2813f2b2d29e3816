// UiPortMap: the LV2 glue's translation between the bundle's port numbers
// and the parameter indices the window speaks in, from the same port layout
// the plug-in's binary and its description are built from.
#pragma once

#include <cstdint>

#include "lv2/port_layout.h"

namespace tarnui {

class UiPortMap {
public:
    explicit UiPortMap(const zor::Plugin& plugin);
    // The parameter a port carries; -1 for audio ports, the latency port
    // and numbers past the last port.
    int32_t parameterOfPort(uint32_t port) const;
    // The port of a parameter, -1 for none.
    int32_t portOf(int32_t parameter) const;

private:
    zor::lv2::PortLayout layout_;
};

}  // namespace tarnui
