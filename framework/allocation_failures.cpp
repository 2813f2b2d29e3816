#include "framework/allocation_failures.h"

#include <atomic>

namespace zor {
namespace {

// Each thread sees its own increments in order; that is all a caller
// comparing before and after needs.
std::atomic<uint32_t> failures{0};

}  // namespace

uint32_t allocationFailures() {
    return failures.load(std::memory_order_relaxed);
}

void noteAllocationFailure() {
    failures.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace zor
