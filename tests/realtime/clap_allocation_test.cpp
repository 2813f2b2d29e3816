// TarnComp.clap under the counting allocator: process allocates nothing,
// whatever events the host sends with the blocks (oversampling switches,
// out-of-order and out-of-range events, the meter's output events), and a
// plug-in whose creation saw any allocation fail is refused with nothing
// left allocated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "host/clap_host.h"
#include "realtime/allocation_hooks.h"
#include "realtime/failed_allocation_sweep.h"

namespace {

using allocation_hooks::AllocationCounter;

TEST(ClapAllocation, ProcessAllocatesNothing) {
    std::string error;
    auto module = testhost::ClapModule::open(TARNCOMP_CLAP_PATH, error);
    ASSERT_TRUE(module) << error;
    auto instance = testhost::ClapInstance::create(*module, "", error);
    ASSERT_TRUE(instance) << error;
    ASSERT_TRUE(instance->activate(48000.0, 1, 1024));
    std::vector<float> in(2048);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 64 < 32) ? 0.8f : -0.8f;
    std::vector<float> outL(2048), outR(2048);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    // The host's own event storage grows on the first call only.
    std::vector<testhost::ClapParamEvent> events(6, {0, tarn::kMix, 1.0});
    instance->process(inputs, outputs, 64, events);

    int64_t counted = 0;
    {
        AllocationCounter counter;
        for (uint32_t block = 0; block < 200; ++block) {
            const uint32_t frames = 64u << (block % 5);
            events[0] = {frames / 2, tarn::kThreshold, (block % 17) / 16.0};
            events[1] = {frames / 3, tarn::kOversample, (block / 40) % 2 == 0 ? 0.0 : 1.0};
            events[2] = {1, tarn::kStereo, static_cast<double>(block % 3)};
            events[3] = {frames * 4, tarn::kMix, 0.5 + (block % 2) * 0.5};
            events[4] = {0, 99, 1.0};
            events[5] = {frames - 1, tarn::kBrokenMeter, block % 50 < 10 ? 1.0 : 0.0};
            instance->process(inputs, outputs, frames, events);
            if (block == 100) instance->process(nullptr, nullptr, 256, events);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_GT(instance->outputEvents().size(), 0u);
}

TEST(ClapAllocation, AnyFailedAllocationRefusesThePlugin) {
    std::string error;
    auto module = testhost::ClapModule::open(TARNCOMP_CLAP_PATH, error);
    ASSERT_TRUE(module) << error;
    const clap::PluginFactory* factory = module->pluginFactory();
    ASSERT_NE(factory, nullptr);
    static const clap::Host host = {clap::kVersion, nullptr, "sweep", "",     "", "1",
                                    nullptr,        nullptr, nullptr, nullptr};
    allocation_hooks::expectEveryFailedAllocationRefused(
        [&] { return factory->create_plugin(factory, &host, "com.korvane.tarncomp"); },
        [&](const clap::Plugin* plugin) { plugin->destroy(plugin); });
}

}  // namespace
