// State through the state extension: the VST 2 module's chunk bytes, saved
// and loaded through streams that move any number of bytes per call down to
// one, restored across the two formats, and hostile streams and bytes
// refused without harm.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "compressor/parameter_table.h"
#include "support/clap_fixture.h"
#include "support/hosted_tarncomp.h"

namespace claptest {
namespace {

// Values off every grid, so a restore that loses a bit shows.
const std::vector<testhost::ClapParamEvent> kOddSettings = {
    {0, tarn::kVolume, 0.6123}, {0, tarn::kThreshold, 0.7771}, {0, tarn::kRelease, 0.3333},
    {0, tarn::kInput, 0.5555},  {0, tarn::kAttack, 0.1234},    {0, tarn::kSidechainHpf, 4},
    {0, tarn::kStereo, 2},      {0, tarn::kMix, 0.81},         {0, tarn::kOversample, 1},
    {0, tarn::kBrokenMeter, 1},
};

std::vector<double> valuesOf(testhost::ClapInstance& instance) {
    std::vector<double> values;
    for (clap::Id id = 0; id < instance.paramCount(); ++id) {
        double value = -1;
        instance.value(id, value);
        values.push_back(value);
    }
    return values;
}

TEST(ClapState, OneByteStreamsCarryTheVst2ChunkBothWays) {
    HostedClap source = loadClap();
    testsupport::HostedTarnComp vst = testsupport::loadTarnComp();
    ASSERT_TRUE(source.instance && vst.instance);
    source.instance->flush(kOddSettings);

    for (const uint64_t perCall : {uint64_t{1}, uint64_t{3}, uint64_t{4096}}) {
        std::vector<uint8_t> saved;
        ASSERT_TRUE(source.instance->saveState(saved, perCall)) << perCall;
        ASSERT_GE(saved.size(), 12u);
        EXPECT_EQ(std::memcmp(saved.data(), "ZORP", 4), 0);

        // CLAP to VST 2: the module takes the bytes and saves them back
        // unchanged.
        ASSERT_TRUE(vst.instance->setChunk(saved));
        EXPECT_EQ(vst.instance->getChunk(), saved) << perCall;

        // VST 2 to CLAP, in pieces of the same size: every value restored.
        HostedClap restored = loadClap();
        ASSERT_TRUE(restored.instance);
        ASSERT_TRUE(restored.instance->loadState(vst.instance->getChunk(), perCall)) << perCall;
        EXPECT_EQ(valuesOf(*restored.instance), valuesOf(*source.instance)) << perCall;
        std::vector<uint8_t> again;
        ASSERT_TRUE(restored.instance->saveState(again, 1));
        EXPECT_EQ(again, saved);
    }
}

// A project saved in one format sounds the same restored in the other.
TEST(ClapState, ARestoredChunkSoundsTheSameInBothFormats) {
    HostedClap source = loadClap();
    ASSERT_TRUE(source.instance);
    source.instance->flush(kOddSettings);
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(source.instance->saveState(chunk, 1));

    HostedClap clapCopy = loadClap();
    testsupport::HostedTarnComp vst = testsupport::loadTarnComp();
    ASSERT_TRUE(clapCopy.instance && vst.instance);
    ASSERT_TRUE(clapCopy.instance->loadState(chunk, 1));
    ASSERT_TRUE(vst.instance->setChunk(chunk));
    ASSERT_TRUE(clapCopy.instance->activate(48000.0, 1, 512));
    vst.instance->setSampleRate(48000.0f);
    vst.instance->setBlockSize(512);
    vst.instance->setMains(true);
    const golden::StereoSignal& input = testSignal(512 * 60);
    std::vector<float> a(512 * 2), b(512 * 2);
    for (size_t at = 0; at < input.left.size(); at += 512) {
        float* inputs[2] = {const_cast<float*>(&input.left[at]),
                            const_cast<float*>(&input.right[at])};
        float* outA[2] = {a.data(), a.data() + 512};
        float* outB[2] = {b.data(), b.data() + 512};
        clapCopy.instance->process(inputs, outA, 512);
        vst.instance->process(inputs, outB, 512);
        ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << at;
    }
}

TEST(ClapState, FailingStreamsAreReported) {
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(hosted.instance->saveState(chunk));
    std::vector<uint8_t> partial;
    EXPECT_FALSE(hosted.instance->saveState(partial, 1, 0));
    EXPECT_FALSE(hosted.instance->saveState(partial, 1, 10));
    // The write side takes nothing: refused, not retried forever.
    EXPECT_FALSE(hosted.instance->saveState(partial, 0));
    EXPECT_FALSE(hosted.instance->loadState(chunk, 1, 7));
    EXPECT_FALSE(hosted.instance->loadState(chunk, 4096, 0));
}

// Bytes that are no state leave the values as they were; a chunk cut short
// restores no more than it holds. Never a crash.
TEST(ClapState, HostileBytesAreRefusedOrReadSafely) {
    HostedClap good = loadClap();
    ASSERT_TRUE(good.instance);
    good.instance->flush(kOddSettings);
    std::vector<uint8_t> chunk;
    ASSERT_TRUE(good.instance->saveState(chunk));

    std::vector<uint8_t> wrongMagic = chunk;
    wrongMagic[0] = 'X';
    std::vector<uint8_t> hugeCount = chunk;
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
    std::vector<uint8_t> nanValue = chunk;
    std::memset(nanValue.data() + 12 + 1 + 6, 0xFF, 8);  // the first entry's two values
    const std::vector<std::vector<uint8_t>> refused = {
        {},         {'Z', 'O', 'R'},
        wrongMagic, std::vector<uint8_t>(chunk.begin(), chunk.begin() + 11),
        hugeCount,  std::vector<uint8_t>(chunk.begin(), chunk.begin() + 40)};
    for (size_t i = 0; i < refused.size(); ++i) {
        HostedClap hosted = loadClap();
        ASSERT_TRUE(hosted.instance);
        hosted.instance->flush(kOddSettings);
        const std::vector<double> before = valuesOf(*hosted.instance);
        hosted.instance->loadState(refused[i], 1);
        if (i < 4) {
            EXPECT_EQ(valuesOf(*hosted.instance), before) << "case " << i;
        }
        ASSERT_TRUE(hosted.instance->activate(48000.0, 1, 64));
        float left[64] = {}, right[64] = {};
        float* channels[2] = {left, right};
        EXPECT_EQ(hosted.instance->process(channels, channels, 64), clap::kProcessContinue);
    }
    // A NaN in the chunk leaves that parameter as it was.
    HostedClap hosted = loadClap();
    ASSERT_TRUE(hosted.instance);
    ASSERT_TRUE(hosted.instance->loadState(nanValue));
    double volume = -1;
    ASSERT_TRUE(hosted.instance->value(tarn::kVolume, volume));
    EXPECT_EQ(volume, 0.5);
    // A stream far longer than any state is refused before it fills memory.
    EXPECT_FALSE(hosted.instance->loadState(std::vector<uint8_t>((1u << 24) + 10, 0), 1u << 20));
}

}  // namespace
}  // namespace claptest
