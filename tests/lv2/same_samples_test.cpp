// The LV2 binary against the VST 2 module: the same input with the same
// parameter changes (plain values through the LV2 ports, their toNormalized
// through the VST 2 parameters) gives the same output samples, bit for bit,
// and the same gain-reduction readings after every block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dual_render.h"

namespace lv2test {
namespace {

using tarn::kAttack;
using tarn::kBrokenMeter;
using tarn::kInput;
using tarn::kMix;
using tarn::kOversample;
using tarn::kPower;
using tarn::kRelease;
using tarn::kSidechainHpf;
using tarn::kStereo;
using tarn::kThreshold;
using tarn::kVolume;

// A script of changes and the block size to render it with. The block numbers in changes count
// blocks of this size: block 7 of 97 frames starts at frame 679, but block 7 of 512 frames at
// 3584.
struct Case {
    std::string name;
    std::vector<Change> changes;
    int32_t blockFrames;
};

TEST(Lv2SameSamples, MatchTheVst2ModuleBitForBit) {
    // Changes at block 0 are made before processing is switched on, later ones between two blocks
    // of the running signal. The list therefore covers both starting with a setting and gliding or
    // switching to it.
    const std::vector<Case> cases = {
        {"defaults", {}, 512},
        {"2x from the start", {plain(0, kOversample, 1), plain(0, kThreshold, 12)}, 512},
        {"switching to 2x and back while running",
         {plain(0, kThreshold, 12), plain(20, kOversample, 1), plain(60, kOversample, 0)},
         512},
        {"switch in blocks of 97 frames",
         {plain(0, kThreshold, 14), plain(7, kOversample, 1), plain(30, kOversample, 0)},
         97},
        {"M/S with the side-chain filter at 250 Hz",
         {plain(0, kStereo, 2), plain(0, kSidechainHpf, 2), plain(0, kThreshold, 13.5f),
          plain(0, kInput, 6)},
         512},
        {"factory program changes", {plain(0, kThreshold, 4), program(30, 3), program(70, 5)}, 512},
        {"a factory program before processing starts", {program(0, 5)}, 256},
        {"plain values off any grid, then glides",
         {plain(0, kAttack, 33.3f), plain(0, kRelease, 0.77f), plain(0, kVolume, 6.2f),
          plain(10, kMix, 71.5f), plain(10, kThreshold, 11.11f), plain(10, kInput, -3.3f),
          plain(40, kBrokenMeter, 1), plain(70, kBrokenMeter, 0)},
         512},
        {"values between the steps of stepped ports",
         {plain(0, kSidechainHpf, 2.4f), plain(0, kStereo, 0.6f), plain(0, kThreshold, 12),
          plain(20, kOversample, 0.5f), plain(50, kPower, 0.3f), plain(80, kPower, 0.7f)},
         512},
        {"power off and on again", {plain(10, kPower, 0), plain(50, kPower, 1)}, 512},
        {"values out of range are clamped alike",
         {plain(0, kThreshold, 99), plain(0, kAttack, 1), plain(30, kVolume, -4),
          plain(60, kMix, 1e30f)},
         512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSetup setup;
        setup.blockFrames = c.blockFrames;
        // Keeps the renders about equally long whatever the block size: 100 blocks of 512 frames,
        // 200 of 256, or 527 of 97, where the division drops the remainder and leaves 51119
        // frames.
        setup.blocks = 51200 / c.blockFrames;
        const Render vst2 = renderVst2(c.changes, setup);
        const Render lv2 = renderLv2(c.changes, setup);
        // If neither binary could be loaded, both renders would be empty and would compare as
        // identical.
        ASSERT_FALSE(vst2.left.empty());
        EXPECT_EQ(firstDifference(vst2.left, lv2.left), -1);
        EXPECT_EQ(firstDifference(vst2.right, lv2.right), -1);
        EXPECT_EQ(firstDifference(vst2.meterDb, lv2.meterDb), -1);
    }
}

TEST(Lv2SameSamples, TheRenderIsNotTrivial) {
    // The comparison above means something only if the compressor works
    // on the signal and the meter moves.
    RenderSetup setup;
    const Render lv2 = renderLv2({plain(0, kThreshold, 12)}, setup);
    const golden::StereoSignal& input = testSignal(setup.blocks * setup.blockFrames);
    int64_t differing = 0;
    // The output lags the input by the latency of 31 samples, so sample i is compared with input i
    // - 31. A plug-in that merely delayed the signal would count no differences. Starting at 31
    // also keeps the unsigned index from wrapping.
    for (size_t i = 31; i < lv2.left.size(); ++i) {
        if (lv2.left[i] != input.left[i - 31]) ++differing;
    }
    // The default setup renders 51200 samples, so more than 25600 of them must differ.
    EXPECT_GT(differing, static_cast<int64_t>(lv2.left.size() / 2));
    // Takes the highest reading of the run, since the meter may be low in single blocks. It has to
    // pass 1 at least once.
    float largest = 0.0f;
    for (float reading : lv2.meterDb) largest = std::max(largest, reading);
    EXPECT_GT(largest, 1.0f);
}

}  // namespace
}  // namespace lv2test
