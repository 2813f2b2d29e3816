// What an adapter does around a host request that may allocate: the one
// check of the allocation-failure count (allocation_failures.h) for building
// an instance, saving and loading its state and answering the dispatcher.
//
// Memory that could not be had is served from the module's reserve, so the
// code that asked for it finishes well defined; the request as a whole is
// then refused, since its result may be incomplete.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/plugin.h"

namespace zor {

// A new instance from `factory`, or null when the factory gave none or an
// allocation inside the constructor failed: such an instance is complete
// but unwanted, and the host is told that creation failed.
std::unique_ptr<Plugin> constructPlugin(PluginFactory factory);

// Watches one request from construction on.
class RequestGuard {
public:
    explicit RequestGuard(Plugin& plugin);

    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

    // Whether an allocation failed since the guard was made. If one did,
    // the plug-in's state buffer, which may now hold reserve memory, has
    // been given back rather than kept for the next save, and the caller
    // must refuse the request.
    bool failed();

private:
    Plugin& plugin_;
    uint32_t failuresBefore_;
};

}  // namespace zor
