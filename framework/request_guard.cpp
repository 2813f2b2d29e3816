/*
 * Compares the allocation-failure count before and after a piece of work to decide whether its
 * result may be kept.
 */
#include "framework/request_guard.h"

#include <vector>

#include "framework/allocation_failures.h"

namespace zor {

std::unique_ptr<Plugin> constructPlugin(PluginFactory factory) {
    if (factory == nullptr) return nullptr;
    const uint32_t failuresBefore = allocationFailures();
    std::unique_ptr<Plugin> plugin(factory());
    if (plugin && allocationFailures() != failuresBefore) plugin.reset();
    return plugin;
}

RequestGuard::RequestGuard(Plugin& plugin)
    : plugin_(plugin), failuresBefore_(allocationFailures()) {}

bool RequestGuard::failed() {
    if (allocationFailures() == failuresBefore_) return false;
    // Swapping with an empty temporary gives the storage back at once; clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(plugin_.stateBuffer);
    return true;
}

}  // namespace zor
