/*
 * Answers lookups both ways from a layout built once in the constructor, where a port's place in
 * the vector is its number; portOf scans and returns the first match.
 */
#include "lv2/ui/ui_port_map.h"

namespace tarnui {

UiPortMap::UiPortMap(const zor::Plugin& plugin) : layout_(zor::lv2::makePortLayout(plugin)) {}

int32_t UiPortMap::parameterOfPort(uint32_t port) const {
    if (port >= layout_.ports.size()) return -1;
    return layout_.ports[port].parameter;
}

int32_t UiPortMap::portOf(int32_t parameter) const {
    for (size_t port = 0; port < layout_.ports.size(); ++port) {
        if (layout_.ports[port].parameter == parameter) return static_cast<int32_t>(port);
    }
    return -1;
}

}  // namespace tarnui
