// State: the component's state is the VST 2 module's chunk, byte for byte,
// in both directions; streams that move a few bytes per call are read and
// written whole; damaged state does what it does to the VST 2 module.
#include <gtest/gtest.h>

#include <cstring>

#include "compressor/parameter_table.h"
#include "vst3_fixture.h"

namespace {

using namespace vst3test;

// A state that differs from the defaults everywhere it can.
std::vector<uint8_t> vst2Chunk() {
    testhost::LoadError error = testhost::LoadError::None;
    auto instance = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
    instance->setProgram(3);
    instance->setParameter(tarn::kThreshold, 0.7f);
    instance->setParameter(tarn::kStereo, 1.0f);
    instance->setParameter(tarn::kOversample, 1.0f);
    instance->setParameter(tarn::kMix, 0.55f);
    return instance->getChunk();
}

TEST(Vst3State, IsTheVst2ChunkInBothDirections) {
    const std::vector<uint8_t> chunk = vst2Chunk();
    // Whole, and through streams that move 1 or 7 bytes per call.
    for (int32_t perCall : {0, 1, 7}) {
        SCOPED_TRACE(perCall);
        auto plugin = makePlugin(false);
        ASSERT_EQ(plugin->setState(chunk, perCall), vst3::kResultOk);
        std::vector<uint8_t> saved;
        ASSERT_TRUE(plugin->getState(saved, perCall));
        EXPECT_EQ(saved, chunk);
        // The controller shows the restored values.
        EXPECT_FLOAT_EQ(
            static_cast<float>(plugin->controller()->getParamNormalized(tarn::kThreshold)), 0.7f);
    }
    // The restored instance sounds like the VST 2 module given the chunk.
    auto plugin = makePlugin(false);
    ASSERT_EQ(plugin->setState(chunk), vst3::kResultOk);
    ASSERT_TRUE(plugin->activate(true));
    constexpr int64_t kFrames = 8 * kBlock;
    EXPECT_TRUE(renderVst3(*plugin, {}, kFrames) == renderVst2({}, kFrames, &chunk));
}

struct DamageCase {
    const char* label;
    std::vector<uint8_t> bytes;
    bool tooLargeToRead;  // refused before anything is read into the plug-in
};

// Damaged chunks do to the VST 3 plug-in what they do to the VST 2 module
// (which takes what it can read from a truncated one, and says it failed),
// and its controller shows the values that result. A stream too large to be
// a chunk is refused without touching anything.
TEST(Vst3State, DamagedStateDoesWhatItDoesToTheVst2Module) {
    const std::vector<uint8_t> chunk = vst2Chunk();
    std::vector<uint8_t> otherVersion = chunk;
    otherVersion[4] = 99;  // the version field follows the magic
    std::vector<uint8_t> oldVersion = chunk;
    oldVersion[4] = 1;  // entries without their normalised values
    std::vector<uint8_t> oversized = chunk;
    oversized.resize(chunk.size() + (size_t{3} << 20), 0xAB);
    std::vector<uint8_t> wrongMagic = chunk;
    wrongMagic[0] = 'X';
    const std::vector<DamageCase> cases = {
        {"empty", {}, false},
        {"magic only", {chunk.begin(), chunk.begin() + 4}, false},
        {"header only", {chunk.begin(), chunk.begin() + 12}, false},
        {"half", {chunk.begin(), chunk.begin() + static_cast<long>(chunk.size() / 2)}, false},
        {"one byte short", {chunk.begin(), chunk.end() - 1}, false},
        {"other version", otherVersion, false},
        {"older version", oldVersion, false},
        {"wrong magic", wrongMagic, false},
        {"three megabytes", oversized, true},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        testhost::LoadError error = testhost::LoadError::None;
        auto reference = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
        const std::vector<uint8_t> untouched = reference->getChunk();
        const bool vst2Took = reference->setChunk(c.bytes);

        auto plugin = makePlugin(false);
        const bool vst3Took = plugin->setState(c.bytes) == vst3::kResultOk;
        std::vector<uint8_t> after;
        ASSERT_TRUE(plugin->getState(after));
        if (c.tooLargeToRead) {
            EXPECT_FALSE(vst3Took);
            EXPECT_EQ(after, untouched);
            continue;
        }
        EXPECT_EQ(vst3Took, vst2Took);
        EXPECT_EQ(after, reference->getChunk());
        for (int32_t i = 0; i < tarn::kNumParams; ++i) {
            EXPECT_EQ(static_cast<float>(plugin->controller()->getParamNormalized(i)),
                      reference->getParameter(i))
                << i;
        }
    }
    auto plugin = makePlugin(false);
    EXPECT_EQ(plugin->component()->setState(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(plugin->component()->getState(nullptr), vst3::kInvalidArgument);
}

}  // namespace
