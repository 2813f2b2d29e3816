// The LV2 binary under the counting allocator: run() allocates nothing,
// whatever the host does between runs with the ports, and an instance
// whose construction saw any allocation fail is refused with nothing left
// allocated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lv2/support/lv2_test_host.h"
#include "realtime/allocation_hooks.h"
#include "realtime/failed_allocation_sweep.h"

namespace {

using allocation_hooks::AllocationCounter;

TEST(Lv2Allocation, RunAllocatesNothing) {
    std::unique_ptr<lv2test::Module> module = lv2test::Module::open(TARNCOMP_LV2_BINARY_PATH);
    ASSERT_NE(module, nullptr);
    lv2test::Instance::Options options;
    options.maxBlock = 1024;
    lv2test::Instance instance(*module, options);
    ASSERT_TRUE(instance.valid());
    std::vector<float> in(4096);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 64 < 32) ? 0.8f : -0.8f;
    std::vector<float> outL(4096);
    std::vector<float> outR(4096);
    instance.activate();

    int64_t counted = 0;
    {
        AllocationCounter counter;
        for (int block = 0; block < 200; ++block) {
            // Port changes of every kind, an oversampling switch both ways,
            // blocks of several sizes, an empty run and a skipped one.
            instance.setPlain(tarn::kThreshold, static_cast<float>(block % 17));
            instance.setPlain(tarn::kOversample, (block / 40) % 2 == 0 ? 0.0f : 1.0f);
            instance.setPlain(tarn::kStereo, static_cast<float>(block % 3));
            instance.setPlain(tarn::kBrokenMeter, block % 50 < 10 ? 1.0f : 0.0f);
            const uint32_t frames = 64u << (block % 5);
            instance.run(in.data(), in.data(), outL.data(), outR.data(), frames);
            instance.runOnly(0);
            if (block == 100) {
                instance.connect(0, nullptr);
                instance.runOnly(256);
            }
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(instance.latency(), 31.0f);
}

TEST(Lv2Allocation, AnyFailedAllocationRefusesTheInstance) {
    std::unique_ptr<lv2test::Module> module = lv2test::Module::open(TARNCOMP_LV2_BINARY_PATH);
    ASSERT_NE(module, nullptr);
    const LV2_Descriptor* descriptor = module->descriptor();
    const LV2_Feature* none[] = {nullptr};
    const char* bundle = module->bundlePath().c_str();

    allocation_hooks::expectEveryFailedAllocationRefused(
        [&] { return descriptor->instantiate(descriptor, 48000.0, bundle, none); },
        [&](LV2_Handle handle) { descriptor->cleanup(handle); });
}

}  // namespace
