// Processing: parameter events take effect at their frame (the block is cut
// there, which gives the samples of a VST 2 host whose blocks end at the
// same frames), hostile event lists are survived without effect, in-place
// processing gives the same samples, and the meter reaches the host as
// output events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compressor/parameter_table.h"
#include "support/clap_fixture.h"
#include "support/hosted_tarncomp.h"

namespace claptest {
namespace {

// 40 blocks of 1024 frames make 40960 frames, about 0.85 s at 48 kHz. A change at or past that
// frame would never be applied by either renderer.
constexpr uint32_t kBlock = 1024;
constexpr uint32_t kBlocks = 40;

// Timed changes inside the blocks: frame from the start of the render,
// parameter and normalised value (continuous) or position (stepped).
struct TimedChange {
    uint32_t frame;
    tarn::ParamIndex index;
    double value;
};

// Must name the same parameters as the rows marked stepped in the parameter table test. One left
// out would have its position passed to VST 2 as if it were already normalised.
bool stepped(tarn::ParamIndex index) {
    return index == tarn::kPower || index == tarn::kSidechainHpf || index == tarn::kStereo ||
           index == tarn::kOversample || index == tarn::kBrokenMeter;
}

float normalizedOf(tarn::ParamIndex index, double value) {
    // CLAP takes the position, VST 2 a value from 0 to 1, so the position is divided by the last
    // one: side-chain position 3 of 5 becomes 0.6, stereo position 2 of 2 becomes 1.
    const double last = index == tarn::kSidechainHpf ? 5 : (index == tarn::kStereo ? 2 : 1);
    return stepped(index) ? static_cast<float>(value / last) : static_cast<float>(value);
}

Stereo renderClap(const std::vector<TimedChange>& changes, bool inPlace = false) {
    Stereo out;
    HostedClap hosted = openClap(48000.0, kBlock);
    // An instance that failed to load gives an empty result, which sameBits counts as different,
    // so the calling test fails instead of comparing nothing.
    if (!hosted.instance) return out;
    const golden::StereoSignal& input = testSignal(kBlock * kBlocks);
    // The output starts as a copy of the input because an in-place render passes these buffers as
    // both. Otherwise the separate copies inL and inR are read and this content is overwritten.
    out.left.assign(input.left.begin(), input.left.end());
    out.right.assign(input.right.begin(), input.right.end());
    std::vector<float> inL = input.left, inR = input.right;
    for (uint32_t block = 0; block < kBlocks; ++block) {
        std::vector<testhost::ClapParamEvent> events;
        for (const TimedChange& change : changes) {
            // Frames count from the start of the render, events from the start of their block:
            // frame 5000 falls in block 4 (5000 / 1024) at offset 904.
            if (change.frame / kBlock == block) {
                events.push_back(
                    {change.frame % kBlock, static_cast<clap::Id>(change.index), change.value});
            }
        }
        const size_t at = static_cast<size_t>(block) * kBlock;
        float* outputs[2] = {&out.left[at], &out.right[at]};
        float* inputs[2] = {&inL[at], &inR[at]};
        hosted.instance->process(inPlace ? outputs : inputs, outputs, kBlock, events);
    }
    return out;
}

// The VST 2 module with its blocks cut at the change frames.
Stereo renderVst2(const std::vector<TimedChange>& changes) {
    // Reaches the same timing without timed events: a parameter set between two calls acts from
    // the first frame of the next call, so each block ends where a change is due. The changes must
    // be in frame order, as they are taken from the front one by one.
    Stereo out;
    testsupport::HostedTarnComp vst = testsupport::loadTarnComp();
    if (!vst.instance) return out;
    vst.instance->setSampleRate(48000.0f);
    vst.instance->setBlockSize(kBlock);
    vst.instance->setMains(true);
    const golden::StereoSignal& input = testSignal(kBlock * kBlocks);
    out.left.assign(input.left.size(), 0.0f);
    out.right.assign(input.right.size(), 0.0f);
    uint32_t frame = 0;
    size_t next = 0;
    while (frame < kBlock * kBlocks) {
        // Applies what is due at this frame, several at once if they share it. Afterwards the next
        // change lies strictly ahead, so the block cut below has at least one frame and the outer
        // loop moves on.
        while (next < changes.size() && changes[next].frame <= frame) {
            vst.instance->setParameter(changes[next].index,
                                       normalizedOf(changes[next].index, changes[next].value));
            ++next;
        }
        // The block ends at the next multiple of 1024 or at the next change, whichever comes
        // first. With a change at 5000, the block from 4096 is split into 904 frames and then 120
        // up to 5120.
        uint32_t end = (frame / kBlock + 1) * kBlock;
        if (next < changes.size() && changes[next].frame < end) end = changes[next].frame;
        float* inputs[2] = {const_cast<float*>(&input.left[frame]),
                            const_cast<float*>(&input.right[frame])};
        float* outputs[2] = {&out.left[frame], &out.right[frame]};
        vst.instance->process(inputs, outputs, static_cast<int32_t>(end - frame));
        frame = end;
    }
    return out;
}

bool sameBits(const Stereo& a, const Stereo& b) {
    // Compares bytes, not values, so even 0.0 and -0.0 count as different. Empty renders are never
    // equal; otherwise two failed loads would look like a match.
    return a.left.size() == b.left.size() && !a.left.empty() &&
           std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

TEST(ClapProcess, EventsTakeEffectAtTheirFrame) {
    struct Case {
        const char* name;
        std::vector<TimedChange> changes;  // in frame order
    };
    // The frames aim at the edges of the cutting: the first frame of a block, a change one frame
    // later (a piece of a single frame), the last frame of a block (4095), and power switched off
    // for just one frame at 15000.
    const std::vector<Case> cases = {
        {"one change mid-block", {{5000, tarn::kThreshold, 0.9}}},
        {"several in one block, one at frame 0",
         {{3 * kBlock, tarn::kInput, 0.8},
          {3 * kBlock + 1, tarn::kThreshold, 0.95},
          {3 * kBlock + 700, tarn::kMix, 0.3},
          {4 * kBlock - 1, tarn::kVolume, 0.6}}},
        {"stepped ones: oversampling, stereo mode, power",
         {{2100, tarn::kOversample, 1},
          {9000, tarn::kStereo, 2},
          {15000, tarn::kPower, 0},
          {15001, tarn::kPower, 1},
          {20000, tarn::kSidechainHpf, 3},
          {30001, tarn::kOversample, 0}}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(renderClap(c.changes), renderVst2(c.changes))) << c.name;
    }
    // And it matters: the same change at the block's start sounds different.
    const Stereo early = renderClap({{4 * kBlock, tarn::kVolume, 0.9}});
    EXPECT_FALSE(sameBits(early, renderClap({{5000, tarn::kVolume, 0.9}})));
}

TEST(ClapProcess, InPlaceGivesTheSameSamples) {
    // The second change switches oversampling on inside a block (frame 856 of block 6), so
    // in-place processing is also tried across a cut and a change of the working rate.
    const std::vector<TimedChange> changes = {{0, tarn::kThreshold, 0.8},
                                              {7000, tarn::kOversample, 1}};
    EXPECT_TRUE(sameBits(renderClap(changes, true), renderClap(changes, false)));
}

// Event lists no host should send leave the plug-in running, apply what is
// meaningful and ignore the rest.
TEST(ClapProcess, HostileEventListsAreSurvived) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using E = testhost::ClapParamEvent;
    struct Case {
        const char* name;
        std::vector<E> events;
        tarn::ParamIndex checked;
        double expected;  // the value after the block
    };
    // Where an event must be ignored, the expected value is the one a new instance has, 1.0 for
    // the mix. The blocks here are 256 frames, so frame 500 in the out-of-order row is past the
    // end too, and list order still decides. The last rows vary the event's type, its space (7)
    // and its size, which covers only the header and leaves no room for a value.
    const std::vector<Case> cases = {
        {"unknown parameter ids", {{0, 12, 1.0}, {0, clap::kInvalidId, 1.0}}, tarn::kMix, 1.0},
        {"NaN is refused", {{10, tarn::kMix, nan}}, tarn::kMix, 1.0},
        {"infinities are clamped", {{10, tarn::kMix, -inf}}, tarn::kMix, 0.0},
        {"huge values are clamped", {{10, tarn::kThreshold, 1e300}}, tarn::kThreshold, 1.0},
        {"stepped values between positions round", {{0, tarn::kStereo, 1.6}}, tarn::kStereo, 2},
        {"stepped values outside clamp", {{0, tarn::kSidechainHpf, 99}}, tarn::kSidechainHpf, 5},
        {"the meter is read-only", {{0, tarn::kGrMeter, 0.9}}, tarn::kGrMeter, 0.0},
        {"out of order: the later one in the list wins",
         {{500, tarn::kMix, 0.2}, {100, tarn::kMix, 0.7}},
         tarn::kMix,
         0.7},
        {"beyond the block: applied at its end", {{1u << 31, tarn::kMix, 0.4}}, tarn::kMix, 0.4},
        {"other event types and spaces are ignored",
         {E{0, tarn::kMix, 0.1, clap::kEventParamMod}, E{0, tarn::kMix, 0.1, clap::kEventMidi},
          E{0, tarn::kMix, 0.1, clap::kEventParamValue, 7}},
         tarn::kMix,
         1.0},
        {"a size too small for a value event is ignored",
         {E{0, tarn::kMix, 0.1, clap::kEventParamValue, 0, sizeof(clap::EventHeader)}},
         tarn::kMix,
         1.0},
    };
    for (const Case& c : cases) {
        // A new instance for each row, as the expected values assume that nothing but this row's
        // events has changed a parameter.
        HostedClap hosted = openClap(48000.0, 256);
        ASSERT_TRUE(hosted.instance);
        std::vector<float> left(256, 0.25f), right(256, -0.25f);
        float* channels[2] = {left.data(), right.data()};
        EXPECT_EQ(hosted.instance->process(channels, channels, 256, c.events),
                  clap::kProcessContinue)
            << c.name;
        double value = -1;
        ASSERT_TRUE(hosted.instance->value(c.checked, value));
        if (c.checked == tarn::kGrMeter) {
            EXPECT_NE(value, 0.9) << c.name;  // whatever the meter read, not the host's value
        } else {
            // Stored in single precision.
            EXPECT_EQ(value, static_cast<float>(c.expected)) << c.name;
        }
        for (size_t i = 0; i < left.size(); ++i) {
            // Fatal, so that one bad sample ends the test instead of reporting up to 256 failures.
            // It also catches a NaN or infinity that was refused as a parameter but still reached
            // the audio.
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << c.name;
        }
    }
    // No audio buffers, or a block of no frames: events still apply.
    HostedClap hosted = openClap(48000.0, 256);
    ASSERT_TRUE(hosted.instance);
    // Null buffers with 64 frames here, real buffers with 0 frames below: neither has audio to
    // process, but the edits must not be lost.
    EXPECT_EQ(hosted.instance->process(nullptr, nullptr, 64, {{0, tarn::kMix, 0.25}}),
              clap::kProcessContinue);
    float left[4] = {}, right[4] = {};
    float* channels[2] = {left, right};
    EXPECT_EQ(hosted.instance->process(channels, channels, 0, {{0, tarn::kInput, 0.75}}),
              clap::kProcessContinue);
    double mix = 0, input = 0;
    ASSERT_TRUE(hosted.instance->value(tarn::kMix, mix) &&
                hosted.instance->value(tarn::kInput, input));
    // 0.25 and 0.75 are exact in single precision, so no cast is needed here, unlike 0.7 or 0.4 in
    // the table above.
    EXPECT_EQ(mix, 0.25);
    EXPECT_EQ(input, 0.75);
}

// The meter reaches the host as value events in the block's range, in time
// order, the same readings the VST 2 module reports by automation.
TEST(ClapProcess, TheMeterIsReportedThroughOutputEvents) {
    HostedClap hosted = openClap(48000.0, kBlock);
    testsupport::HostedTarnComp vst =
        testsupport::openTarnComp({{tarn::kThreshold, 0.9f}}, 48000.0f);
    ASSERT_TRUE(hosted.instance && vst.instance);
    // The threshold is set while the instance is inactive, through a flush and not a block, so it
    // already holds when processing starts, as in the VST 2 instance that was opened with it. An
    // event in the first block would be a change during processing instead.
    hosted.instance->deactivate();
    hosted.instance->flush({{0, tarn::kThreshold, 0.9}});
    ASSERT_TRUE(hosted.instance->activate(48000.0, 1, kBlock));
    // Drops what both sides recorded during set-up, so the two lists start at the same block.
    hosted.instance->clearOutputEvents();
    vst.instance->clearAutomation();
    const golden::StereoSignal& input = testSignal(kBlock * kBlocks);
    std::vector<float> outL(kBlock), outR(kBlock);
    for (uint32_t block = 0; block < kBlocks; ++block) {
        float* inputs[2] = {const_cast<float*>(&input.left[block * kBlock]),
                            const_cast<float*>(&input.right[block * kBlock])};
        float* outputs[2] = {outL.data(), outR.data()};
        // Both modules write to the same output buffers, one after the other; the audio is not
        // compared here, only the meter readings.
        hosted.instance->process(inputs, outputs, kBlock);
        vst.instance->process(inputs, outputs, kBlock);
    }
    std::vector<float> clapMeter, vstMeter;
    for (const testhost::ClapOutputRecord& record : hosted.instance->outputEvents()) {
        EXPECT_LT(record.time, kBlock);
        // CLAP carries the value in double precision, VST 2 in single. Narrowing it allows an
        // exact comparison of the two lists, in number, order and value.
        if (record.id == tarn::kGrMeter) clapMeter.push_back(static_cast<float>(record.value));
    }
    for (const testhost::AutomationRecord& record : vst.instance->automation()) {
        if (record.index == tarn::kGrMeter) vstMeter.push_back(record.value);
    }
    // Without a minimum, two modules that reported nothing would pass the equality check with
    // empty lists.
    EXPECT_GT(clapMeter.size(), 5u);
    EXPECT_EQ(clapMeter, vstMeter);

    // A full output list drops reports without harm.
    hosted.instance->limitOutputEvents(0);
    float* inputs[2] = {const_cast<float*>(&input.left[0]), const_cast<float*>(&input.right[0])};
    float* outputs[2] = {outL.data(), outR.data()};
    EXPECT_EQ(hosted.instance->process(inputs, outputs, kBlock), clap::kProcessContinue);
}

}  // namespace
}  // namespace claptest
