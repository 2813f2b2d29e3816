// The entry point when memory runs out: whichever allocation fails while an
// instance is being built (only that one, or that one and every later one),
// VSTPluginMain returns null, does not crash and leaves no block behind,
// and a later creation works as usual.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/vst_host.h"
#include "realtime/failed_allocation_sweep.h"
#include "support/module_path.h"
#include "vst2/vst2_abi.h"

namespace {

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

    allocation_hooks::expectEveryFailedAllocationRefused(
        [&] { return entry(&versionOnlyHost); }, [](vst2::AEffect* effect) { close(effect); });

    // A later creation works as usual.
    vst2::AEffect* effect = entry(&versionOnlyHost);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->numParams, 12);
    EXPECT_EQ(effect->numPrograms, 7);
    close(effect);
}

}  // namespace
