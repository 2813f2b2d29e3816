// setParameter, getParameter and processReplacing as the host calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/vst_host.h"
#include "support/module_path.h"
#include "support/test_plugin.h"

namespace {

using testhost::Instance;
using testsupport::TestPlugin;
using testsupport::TestPluginConfig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SetParameter, ClampsIntoTheNormalisedRangeAndNotifiesThePlainValue) {
    struct Case {
        const char* label;
        float value;
        float stored;
    };
    const Case cases[] = {
        {"inside", 0.25f, 0.25f},
        {"above", 1.7f, 1.0f},
        {"below", -0.2f, 0.0f},
        {"one", 1.0f, 1.0f},
        {"zero", 0.0f, 0.0f},
        {"plus infinity", kInf, 1.0f},
        {"minus infinity", -kInf, 0.0f},
        {"negative zero", -0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new instance for each row, so that the list of changes holds this one edit and nothing
        // from the row before.
        std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
        ASSERT_NE(instance, nullptr);
        TestPlugin& plugin = testsupport::testPluginOf(*instance);
        instance->setParameter(testsupport::kSteps, c.value);
        const float stored = instance->getParameter(testsupport::kSteps);
        EXPECT_EQ(stored, c.stored);
        // -0.0f == 0.0f holds, so the comparison above cannot tell them apart. The sign bit shows
        // that negative zero is stored as plain zero.
        EXPECT_FALSE(std::signbit(stored));
        // One edit gives exactly one notification, and its plain value is worked out from the
        // stored value: for 1.7 the plug-in is told toPlain(1.0), not toPlain(1.7). It therefore
        // agrees with what the host reads back.
        ASSERT_EQ(plugin.changes.size(), 1u);
        EXPECT_EQ(plugin.changes[0].index, testsupport::kSteps);
        EXPECT_EQ(plugin.changes[0].plainValue,
                  plugin.parameters[testsupport::kSteps].toPlain(c.stored));
        // A host edit is not a program change.
        EXPECT_FALSE(plugin.resetPending.load());
        EXPECT_EQ(plugin.currentProgram, 0);
    }
}

TEST(SetParameter, RefusesNaN) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    // A known value goes in first, so that a refusal (0.75 stays) differs from a reset or a clamp
    // to either end. That edit is itself notified, hence the clear before the NaN is sent.
    instance->setParameter(testsupport::kGain, 0.75f);
    testsupport::testPluginOf(*instance).changes.clear();
    instance->setParameter(testsupport::kGain, kNaN);
    EXPECT_EQ(instance->getParameter(testsupport::kGain), 0.75f);
    EXPECT_TRUE(testsupport::testPluginOf(*instance).changes.empty());
}

TEST(SetParameter, IgnoresIndicesOutsideTheList) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    TestPlugin& plugin = testsupport::testPluginOf(*instance);
    // The values before the bad writes. Comparing them afterwards shows that no write landed on a
    // neighbouring parameter, which reading back the bad index alone would miss.
    std::vector<float> before;
    for (int32_t i = 0; i < testsupport::kNumTestParams; ++i) {
        before.push_back(instance->getParameter(i));
    }
    // Just below and just past the list, then both ends of the integer range, where arithmetic on
    // the index could overflow. Reading such an index gives 0, not the 0.9 just written.
    for (int32_t index :
         {-1, int32_t{testsupport::kNumTestParams}, std::numeric_limits<int32_t>::min(),
          std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(index);
        instance->setParameter(index, 0.9f);
        EXPECT_EQ(instance->getParameter(index), 0.0f);
    }
    for (int32_t i = 0; i < testsupport::kNumTestParams; ++i) {
        EXPECT_EQ(instance->getParameter(i), before[static_cast<size_t>(i)]) << i;
    }
    EXPECT_TRUE(plugin.changes.empty());
}

// The same through the built module: what a host automating the compressor sees.
TEST(SetParameter, TheCompressorStoresWhatTheHostReadsBack) {
    testhost::LoadError error = testhost::LoadError::None;
    // Declared before the instance, and so destroyed after it: the module stays open until the
    // instance made from it is gone.
    std::unique_ptr<testhost::Module> module =
        testhost::Module::open(testsupport::modulePath(), error);
    ASSERT_NE(module, nullptr) << testhost::describe(error);
    std::unique_ptr<Instance> instance = Instance::create(*module, testhost::HostScript{}, error);
    ASSERT_NE(instance, nullptr) << testhost::describe(error);
    struct Case {
        int32_t index;
        float value;
        float readBack;
    };
    // The rows share one instance and run in order, so the -0.2 row must bring down the 1.0 left
    // by the row before it. Indices 12 and -1 keep nothing and read back as 0.
    for (const Case& c : {Case{0, 1.7f, 1.0f}, Case{0, -0.2f, 0.0f}, Case{8, 0.3f, 0.3f},
                          Case{12, 0.5f, 0.0f}, Case{-1, 0.5f, 0.0f}}) {
        instance->setParameter(c.index, c.value);
        EXPECT_EQ(instance->getParameter(c.index), c.readBack) << c.index << " " << c.value;
    }
}

TEST(ProcessReplacing, AnEmptyBlockTouchesNothing) {
    // Negative counts are treated like zero. Converted to an unsigned size, -1 would become a huge
    // length and run far past the 8 samples here.
    for (int32_t frames : {0, -1, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(frames);
        std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
        ASSERT_NE(instance, nullptr);
        // 7 is a value that neither silence nor a copy of the 0.5 input would leave behind, so one
        // written sample shows. Both channels can share a buffer because nothing may be written.
        std::vector<float> input(8, 0.5f), output(8, 7.0f);
        float* inputs[2] = {input.data(), input.data()};
        float* outputs[2] = {output.data(), output.data()};
        instance->process(inputs, outputs, frames);
        for (float sample : output) EXPECT_EQ(sample, 7.0f);
        const TestPlugin& plugin = testsupport::testPluginOf(*instance);
        // The callback must return before it does any work: the plug-in is neither prepared nor
        // called, and the host is not asked for the time.
        EXPECT_TRUE(plugin.calls.empty());
        EXPECT_FALSE(plugin.prepared);
        EXPECT_EQ(instance->counts().timeRequests, 0);
    }
}

TEST(Callbacks, ADescriptorWithoutItsObjectIsHarmless) {
    std::unique_ptr<Instance> instance = testsupport::createTestInstance(TestPluginConfig{});
    ASSERT_NE(instance, nullptr);
    // The callbacks get at the plug-in through the descriptor they are handed. Clearing the object
    // in a copy leaves the real instance whole, so it can still be checked and destroyed normally.
    vst2::AEffect orphan = *instance->effect();
    orphan.object = nullptr;
    orphan.setParameter(&orphan, 0, 0.9f);
    EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
    std::vector<float> output(16, 7.0f);
    float* outputs[2] = {output.data(), output.data()};
    // The inputs are null as well, so the callback has to give up before it reads a buffer; the
    // outputs keep their 7s.
    orphan.processReplacing(&orphan, nullptr, outputs, 16);
    for (float sample : output) EXPECT_EQ(sample, 7.0f);
    // The same three calls with no descriptor at all, which must be caught before the object is
    // looked up.
    orphan.setParameter(nullptr, 0, 0.9f);
    EXPECT_EQ(orphan.getParameter(nullptr, 0), 0.0f);
    orphan.processReplacing(nullptr, nullptr, outputs, 16);

    // The real instance still has its initial 0.5, not 0.9: the edits sent through the copy did
    // not reach it.
    EXPECT_EQ(instance->getParameter(0), 0.5f);
    EXPECT_TRUE(testsupport::testPluginOf(*instance).calls.empty());
}

}  // namespace
