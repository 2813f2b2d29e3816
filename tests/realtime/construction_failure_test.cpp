// The entry point when memory runs out: whichever allocation fails while an
// instance is being built (only that one, or that one and every later one),
// VSTPluginMain returns null, does not crash and leaves no block behind,
// and a later creation works as usual.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vst2/vst2_abi.h"
#include "host/vst_host.h"
#include "realtime/allocation_hooks.h"
#include "support/module_path.h"

namespace {

using allocation_hooks::AllocationCounter;
using allocation_hooks::FailingAllocations;

intptr_t versionOnlyHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

void close(vst2::AEffect* effect) {
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST(ConstructionFailure, AnyFailedAllocationGivesANullDescriptor) {
    testhost::LoadError error = testhost::LoadError::None;
    std::string detail;
    std::unique_ptr<testhost::Module> module =
        testhost::Module::open(testsupport::modulePath(), error, &detail);
    ASSERT_NE(module, nullptr) << testhost::describe(error) << " " << detail;
    const vst2::EntryProc entry = module->entry();

    // The first creation may also make one-time allocations of the C
    // library's; the count is taken from the second.
    vst2::AEffect* effect = entry(&versionOnlyHost);
    ASSERT_NE(effect, nullptr);
    close(effect);
    int64_t allocations = 0;
    {
        AllocationCounter counter;
        effect = entry(&versionOnlyHost);
        allocations = counter.count();
    }
    ASSERT_NE(effect, nullptr);
    close(effect);
    ASSERT_GT(allocations, 1);

    for (const bool failRest : {false, true}) {
        for (int64_t first = 1; first <= allocations; ++first) {
            int64_t failures = 0;
            int64_t blocksHeld = 0;
            {
                FailingAllocations failing(first, failRest);
                effect = entry(&versionOnlyHost);
                failures = failing.failures();
                blocksHeld = failing.blocksHeld();
            }
            SCOPED_TRACE("allocation " + std::to_string(first) + " of " +
                         std::to_string(allocations) + (failRest ? " and later ones" : "") +
                         " failed");
            EXPECT_EQ(effect, nullptr);
            if (effect != nullptr) close(effect);
            EXPECT_GE(failures, 1);
            EXPECT_EQ(blocksHeld, 0);
        }
    }

    effect = entry(&versionOnlyHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 12);
    EXPECT_EQ(effect->numPrograms, 7);
    close(effect);
}

}  // namespace
