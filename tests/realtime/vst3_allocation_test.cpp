// The VST 3 binary under the counting allocator: process() allocates
// nothing, whatever changes the host sends (at offsets, program changes,
// the bypass switch, parameter flushes without buffers), and a creation
// that saw any allocation fail gives no instance and leaves nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "host/vst3_host.h"
#include "realtime/allocation_hooks.h"
#include "realtime/failed_allocation_sweep.h"

namespace {

using allocation_hooks::AllocationCounter;

std::unique_ptr<vst3host::Module> openBundle() {
    std::string error;
    std::unique_ptr<vst3host::Module> module = vst3host::Module::open(TARNCOMP_VST3_BUNDLE, error);
    EXPECT_NE(module, nullptr) << error;
    return module;
}

TEST(Vst3Allocation, ProcessAllocatesNothing) {
    std::unique_ptr<vst3host::Module> module = openBundle();
    ASSERT_NE(module, nullptr);
    std::string error;
    std::unique_ptr<vst3host::Plugin> plugin = vst3host::Plugin::create(*module, 0, error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->setup(48000.0, 1024));
    ASSERT_TRUE(plugin->activate(true));
    vst3::ParamID bypass = 0;
    vst3::ParamID program = 0;
    ASSERT_TRUE(plugin->findParameterWithFlags(vst3::ParameterInfo::kIsBypass, bypass));
    ASSERT_TRUE(plugin->findParameterWithFlags(vst3::ParameterInfo::kIsProgramChange, program));
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = (i % 64 < 32) ? 0.8f : -0.8f;
    float* io[2] = {left.data(), right.data()};
    // The changes are written before counting starts: the host's side of
    // them is not the plug-in's to answer for.
    std::vector<vst3host::ParameterChanges> blocks(50);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const int32_t at = static_cast<int32_t>((b * 37) % 1000);
        blocks[b].add(tarn::kThreshold, at, static_cast<double>(b % 17) / 16.0);
        blocks[b].add(tarn::kOversample, 0, (b / 10) % 2 == 0 ? 0.0 : 1.0);
        blocks[b].add(tarn::kStereo, at / 2, static_cast<double>(b % 3) / 2.0);
        if (b % 7 == 3) blocks[b].add(program, at, static_cast<double>(b % 7) / 6.0);
        if (b % 11 == 5) blocks[b].add(bypass, 10, (b / 11) % 2 == 0 ? 1.0 : 0.0);
    }

    int64_t counted = 0;
    {
        AllocationCounter counter;
        for (size_t b = 0; b < blocks.size(); ++b) {
            const int32_t frames = 64 << (b % 5);
            plugin->process(io, io, frames, &blocks[b]);
            plugin->process(nullptr, nullptr, 0, &blocks[b]);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(plugin->processor()->getLatencySamples(), 31u);
}

TEST(Vst3Allocation, AnyFailedAllocationRefusesTheInstance) {
    std::unique_ptr<vst3host::Module> module = openBundle();
    ASSERT_NE(module, nullptr);
    vst3::PClassInfo info{};
    ASSERT_EQ(module->factory()->getClassInfo(0, &info), vst3::kResultOk);
    allocation_hooks::expectEveryFailedAllocationRefused(
        [&]() -> vst3::IComponent* {
            void* object = nullptr;
            module->factory()->createInstance(info.cid, vst3::kIComponentIid.bytes, &object);
            return static_cast<vst3::IComponent*>(object);
        },
        [](vst3::IComponent* component) { component->release(); });
}

}  // namespace
