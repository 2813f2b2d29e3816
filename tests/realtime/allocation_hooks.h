// The allocator of this test binary. It replaces the C allocator's entry
// points and every form of operator new with versions that forward to the C
// library and can count calls or make them fail; both are switched on only
// around the calls being measured. The module carries its own copy of the
// C++ runtime, whose operator new calls malloc, so its allocations are seen
// here too.
#pragma once

#include <cstdint>

namespace allocation_hooks {

// Counts the allocations made while it is alive. Nothing inside the
// measured region may itself allocate (no gtest assertions there).
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    int64_t count() const;

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
};

// While alive, allocation number `first` (1-based, counted from the
// start of the scope) fails, and so does every later one when `failRest`
// is set; malloc and the nothrow operators return null, the throwing ones
// throw std::bad_alloc. It also tracks the blocks allocated in the scope
// that are still held, so a failed request can be checked for leaks.
class FailingAllocations {
public:
    FailingAllocations(int64_t first, bool failRest);
    ~FailingAllocations();
    int64_t failures() const;
    // Blocks allocated inside the scope minus blocks freed inside it.
    int64_t blocksHeld() const;

    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace allocation_hooks
