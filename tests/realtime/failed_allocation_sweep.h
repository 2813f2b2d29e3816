// Out of memory while an instance is built: each allocation that building
// makes is made to fail in turn, alone and together with every later one.
// Each time, creation must give nothing and leave no block behind. Shared by
// the tests of the VST 2 entry point and of the LV2 instantiate call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "realtime/allocation_hooks.h"

namespace allocation_hooks {

// create() returns an instance or null; destroy(instance) releases one.
template <typename Create, typename Destroy>
void expectEveryFailedAllocationRefused(Create create, Destroy destroy) {
    // The first creation may also make one-time allocations of the C
    // library's; the count is taken from the second.
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    destroy(instance);
    int64_t allocations = 0;
    {
        AllocationCounter counter;
        instance = create();
        allocations = counter.count();
    }
    ASSERT_NE(instance, nullptr);
    destroy(instance);
    ASSERT_GT(allocations, 1);

    for (const bool failRest : {false, true}) {
        for (int64_t first = 1; first <= allocations; ++first) {
            int64_t failures = 0;
            int64_t blocksHeld = 0;
            {
                FailingAllocations failing(first, failRest);
                instance = create();
                failures = failing.failures();
                blocksHeld = failing.blocksHeld();
            }
            SCOPED_TRACE("allocation " + std::to_string(first) + " of " +
                         std::to_string(allocations) + (failRest ? " and later ones" : "") +
                         " failed");
            EXPECT_EQ(instance, nullptr);
            if (instance != nullptr) destroy(instance);
            EXPECT_GE(failures, 1);
            EXPECT_EQ(blocksHeld, 0);
        }
    }
}

}  // namespace allocation_hooks
