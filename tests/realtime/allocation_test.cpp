// The audio thread allocates nothing: every allocation while audio is
// processed is counted through the replaced allocator of this binary
// (allocation_hooks.h); the first test checks that the module's own
// allocations are seen there at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compressor/parameter_table.h"
#include "host/vst_host.h"
#include "realtime/allocation_hooks.h"
#include "support/hosted_tarncomp.h"
#include "vst2/vst2_abi.h"

namespace {

using allocation_hooks::AllocationCounter;

constexpr double kPi = 3.14159265358979323846;

using Hosted = testsupport::HostedTarnComp;
using testsupport::loadTarnComp;

TEST(Allocation, CounterSeesAllocationsInsideTheModule) {
    Hosted hosted = loadTarnComp();
    ASSERT_TRUE(hosted.instance);
    // The first state chunk is built into a buffer the module allocates; the
    // raw dispatch allocates nothing on the host's side.
    void* data = nullptr;
    int64_t counted = 0;
    intptr_t size = 0;
    {
        AllocationCounter counter;
        size = hosted.instance->dispatch(vst2::effGetChunk, 0, 0, &data);
        counted = counter.count();
    }
    ASSERT_GT(size, 0);
    EXPECT_GT(counted, 0);
}

TEST(Allocation, ProcessingAllocatesNothing) {
    Hosted hosted = loadTarnComp();
    ASSERT_TRUE(hosted.instance);
    testhost::Instance& host = *hosted.instance;
    host.setSampleRate(48000.0f);
    host.setBlockSize(1024);
    host.setMains(true);

    const size_t capacity = 8192;
    std::vector<float> inL(capacity);
    std::vector<float> inR(capacity);
    std::vector<float> outL(capacity);
    std::vector<float> outR(capacity);
    for (size_t i = 0; i < capacity; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        inL[i] = static_cast<float>(0.9 * std::sin(2.0 * kPi * 440.0 * t));
        inR[i] = static_cast<float>(0.7 * std::sin(2.0 * kPi * 660.0 * t));
    }
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    const int32_t blockSizes[] = {1, 7, 64, 511, 512, 1024, 4096, 8192};

    // One measured round: every block size, an oversampling switch in each
    // direction (with blocks that end the switch mid-block), meter reports
    // and, with resetPending raised beforehand, a reset and announcement.
    auto round = [&](int64_t& counted) {
        AllocationCounter counter;
        for (const int32_t frames : blockSizes) host.process(inputs, outputs, frames);
        host.setParameter(tarn::kOversample, 1.0f);
        for (int block = 0; block < 12; ++block) host.process(inputs, outputs, 97);
        host.setParameter(tarn::kOversample, 0.0f);
        for (int block = 0; block < 3; ++block) host.process(inputs, outputs, 300);
        host.setParameter(tarn::kBrokenMeter, 1.0f);
        for (int block = 0; block < 20; ++block) host.process(inputs, outputs, 512);
        host.setParameter(tarn::kBrokenMeter, 0.0f);
        host.setParameter(tarn::kPower, 0.0f);
        for (int block = 0; block < 20; ++block) host.process(inputs, outputs, 512);
        host.setParameter(tarn::kPower, 1.0f);
        // In-place blocks.
        for (int block = 0; block < 4; ++block) host.process(inputs, inputs, 256);
        counted = counter.count();
    };

    const int64_t automationsBefore = host.counts().automations;
    int64_t counted = -1;
    round(counted);
    EXPECT_EQ(counted, 0) << "first round after switching on";

    host.clearAutomation();
    host.setProgram(5);  // raises resetPending: the next block resets and announces
    round(counted);
    EXPECT_EQ(counted, 0) << "round after a program change";

    const std::vector<uint8_t> chunk = host.getChunk();
    ASSERT_FALSE(chunk.empty());
    host.clearAutomation();
    ASSERT_TRUE(host.setChunk(chunk));
    round(counted);
    EXPECT_EQ(counted, 0) << "round after a state restore";

    // The rounds did what they were meant to exercise.
    EXPECT_GT(host.counts().automations - automationsBefore, 30);
    bool meterReported = false;
    for (const auto& record : host.automation()) meterReported |= record.index == tarn::kGrMeter;
    EXPECT_TRUE(meterReported);
}

}  // namespace
