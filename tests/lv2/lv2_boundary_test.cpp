// The LV2 binary at its boundary: latency and meter ports, values the host
// should not send (out of range, not a number), missing buffers, empty
// runs and deactivate/activate, each compared bit for bit with a run that
// shows what the behaviour must be equal to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/dual_render.h"
#include "support/lv2_test_host.h"

namespace lv2test {
namespace {

// Sixty blocks of 256 frames make 15360 frames, the length asked of testSignal throughout these
// tests, so each harness reads the same input.
constexpr uint32_t kBlock = 256;
constexpr int64_t kBlocks = 60;

// One activated instance with a threshold of 12 and output buffers for the whole signal. The
// module is declared before the instance because members are destroyed in reverse order: the
// instance must go while the module it was built from still exists.
struct Harness {
    std::unique_ptr<Module> module = Module::open(TARNCOMP_LV2_BINARY_PATH);
    std::unique_ptr<Instance> instance;
    std::vector<float> left = std::vector<float>(kBlock * kBlocks, 0.0f);
    std::vector<float> right = std::vector<float>(kBlock * kBlocks, 0.0f);

    Harness() {
        // When the binary cannot be opened, instance stays null and ok() reports it. A test has to
        // check ok() first, since run() dereferences instance without looking.
        if (!module) return;
        Instance::Options options;
        options.maxBlock = kBlock;
        instance = std::make_unique<Instance>(*module, options);
        instance->setPlain(tarn::kThreshold, 12);
        instance->activate();
    }
    bool ok() const { return instance && instance->valid(); }
    // Runs block `block` of the test signal into the output at its place.
    void run(int64_t block) {
        const golden::StereoSignal& input = testSignal(kBlock * kBlocks);
        // Input and output share this offset, so block 20 starts at sample 5120 in both. Nothing
        // checks the range: block must lie in 0 to 59.
        const size_t at = static_cast<size_t>(block) * kBlock;
        instance->run(input.left.data() + at, input.right.data() + at, left.data() + at,
                      right.data() + at, kBlock);
    }
};

TEST(Lv2Ports, LatencyIs31InBothModesAndDuringASwitch) {
    Harness h;
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.instance->latency(), 0.0f) << "written by run, not before";
    for (int64_t block = 0; block < 12; ++block) {
        // Blocks 0 to 3 run in the first mode; blocks 4 to 11 cover the switch and the 2048 frames
        // from its start, so a latency that moved even for one block would show.
        if (block == 4) h.instance->setPlain(tarn::kOversample, 1);
        h.run(block);
        EXPECT_EQ(h.instance->latency(), 31.0f) << "block " << block;
    }
    // A run of no frames must leave the port at 31 as well.
    h.instance->runOnly(0);
    EXPECT_EQ(h.instance->latency(), 31.0f);
}

TEST(Lv2Ports, ControlValuesTheHostShouldNotSend) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case is rendered twice: once with the odd value and once with the legal value, or the
    // absence of a change, that must have the same effect.
    struct Case {
        std::string name;
        std::vector<Change> sent;
        std::vector<Change> equivalent;
    };
    // The first number of each change is its block. In the case where not a number is ignored, 3
    // arrives at block 5 and must still hold after block 20. In the next one the 12 set at block 0
    // must survive block 5 and last until 3 arrives at block 20.
    const std::vector<Case> cases = {
        {"above the range", {plain(5, tarn::kThreshold, 40)}, {plain(5, tarn::kThreshold, 16)}},
        {"below the range", {plain(5, tarn::kInput, -100)}, {plain(5, tarn::kInput, -24)}},
        {"infinite", {plain(5, tarn::kAttack, inf)}, {plain(5, tarn::kAttack, 100)}},
        {"minus infinity", {plain(5, tarn::kVolume, -inf)}, {plain(5, tarn::kVolume, 0)}},
        {"not a number is ignored",
         {plain(5, tarn::kThreshold, 3), plain(20, tarn::kThreshold, nan)},
         {plain(5, tarn::kThreshold, 3)}},
        {"not a number and back to a value",
         {plain(5, tarn::kThreshold, nan), plain(20, tarn::kThreshold, 3)},
         {plain(20, tarn::kThreshold, 3)}},
        {"choice beyond its last entry",
         {plain(5, tarn::kStereo, 7)},
         {plain(5, tarn::kStereo, 2)}},
        {"negative choice",
         {plain(5, tarn::kSidechainHpf, -3)},
         {plain(5, tarn::kSidechainHpf, 0)}},
    };
    RenderSetup setup;
    setup.blockFrames = kBlock;
    setup.blocks = kBlocks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists begin with a threshold of 12 before processing starts, which gives the cases
        // that send no number a known value to keep.
        std::vector<Change> sent = {plain(0, tarn::kThreshold, 12)};
        std::vector<Change> equivalent = sent;
        sent.insert(sent.end(), c.sent.begin(), c.sent.end());
        equivalent.insert(equivalent.end(), c.equivalent.begin(), c.equivalent.end());
        const Render odd = renderLv2(sent, setup);
        const Render expected = renderLv2(equivalent, setup);
        // A render that could not open the binary is empty, and two empty renders compare as
        // identical. This check keeps the case from passing on nothing.
        ASSERT_FALSE(odd.left.empty());
        EXPECT_EQ(firstDifference(odd.left, expected.left), -1);
        EXPECT_EQ(firstDifference(odd.right, expected.right), -1);
        EXPECT_EQ(firstDifference(odd.meterDb, expected.meterDb), -1);
    }
}

TEST(Lv2Run, AMissingBufferSkipsTheBlock) {
    // A block run with a port missing must leave no trace: the outputs it
    // was given stay as they were, and everything after it sounds as if
    // that run had never happened.
    Harness reference;
    ASSERT_TRUE(reference.ok());
    for (int64_t block = 0; block < kBlocks; ++block) reference.run(block);

    struct Case {
        std::string name;
        // Port index as the binary numbers it: 0 and 1 are the inputs, 2 and 3 the outputs, and
        // the others used here are controls.
        uint32_t port;
    };
    for (const Case& c :
         {Case{"input 1", 0}, Case{"input 2", 1}, Case{"output 1", 2}, Case{"output 2", 3},
          Case{"threshold control", 5}, Case{"broken meter control", 14}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.ok());
        for (int64_t block = 0; block < 20; ++block) h.run(block);
        // The fill value of 7 makes a write visible, including a write of silence. When an output
        // is the missing port, its own vector is not connected, and the check on the other one
        // carries the case.
        std::vector<float> outL(kBlock, 7.0f);
        std::vector<float> outR(kBlock, 7.0f);
        const golden::StereoSignal& input = testSignal(kBlock * kBlocks);
        // These are the samples of block 20, which the loop below feeds again. The cast is there
        // because connect takes a pointer to mutable data; the input is shared by all tests and
        // must not be written.
        h.instance->connect(0, const_cast<float*>(input.left.data() + 20 * kBlock));
        h.instance->connect(1, const_cast<float*>(input.right.data() + 20 * kBlock));
        h.instance->connect(2, outL.data());
        h.instance->connect(3, outR.data());
        // This comes after the four valid connections, so exactly one port is missing in the run.
        h.instance->connect(c.port, nullptr);
        h.instance->setPlain(tarn::kThreshold, 2);  // must not be taken in this run
        const float meterBefore = h.instance->meter();
        // runOnly takes just a frame count, so the connections made above are the ones in force,
        // null port included.
        h.instance->runOnly(kBlock);
        EXPECT_EQ(h.instance->meter(), meterBefore);
        EXPECT_EQ(h.instance->latency(), 31.0f);
        for (size_t i = 0; i < kBlock; ++i) {
            ASSERT_EQ(outL[i], 7.0f) << i;
            ASSERT_EQ(outR[i], 7.0f) << i;
        }
        // Both steps must come before the next run: the control ports need their storage back, and
        // the threshold must return to 12, or block 20 would be rendered at 2 and differ from the
        // reference.
        h.instance->reconnectControls();
        h.instance->setPlain(tarn::kThreshold, 12);
        // The loop resumes at 20, not 21, because the skipped run must have consumed nothing.
        for (int64_t block = 20; block < kBlocks; ++block) h.run(block);
        EXPECT_EQ(firstDifference(h.left, reference.left), -1);
        EXPECT_EQ(firstDifference(h.right, reference.right), -1);
    }
}

TEST(Lv2Run, InPlaceBuffersGiveTheSameOutput) {
    // Hosts may hand the same buffer as input and output.
    Harness separate;
    Harness inPlace;
    ASSERT_TRUE(separate.ok() && inPlace.ok());
    const golden::StereoSignal& input = testSignal(kBlock * kBlocks);
    // The output buffers start as copies of the input. Each block is overwritten by its own
    // output, while the blocks after it still hold the input they will need.
    inPlace.left = input.left;
    inPlace.right = input.right;
    for (int64_t block = 0; block < kBlocks; ++block) {
        // Switching at block 20 takes both modes and the change between them through shared
        // buffers.
        if (block == 20) {
            separate.instance->setPlain(tarn::kOversample, 1);
            inPlace.instance->setPlain(tarn::kOversample, 1);
        }
        separate.run(block);
        const size_t at = static_cast<size_t>(block) * kBlock;
        float* left = inPlace.left.data() + at;
        float* right = inPlace.right.data() + at;
        inPlace.instance->run(left, right, left, right, kBlock);
    }
    EXPECT_EQ(firstDifference(inPlace.left, separate.left), -1);
    EXPECT_EQ(firstDifference(inPlace.right, separate.right), -1);
}

TEST(Lv2Run, EmptyRunsChangeNothing) {
    Harness reference;
    Harness h;
    ASSERT_TRUE(reference.ok() && h.ok());
    h.instance->runOnly(0);  // before the first block, after activate
    for (int64_t block = 0; block < kBlocks; ++block) {
        reference.run(block);
        h.run(block);
        h.instance->runOnly(0);
        // The reference had no empty run, so a meter that an empty run reset or advanced would
        // differ here.
        EXPECT_EQ(h.instance->meter(), reference.instance->meter()) << "block " << block;
    }
    EXPECT_EQ(firstDifference(h.left, reference.left), -1);
    EXPECT_EQ(firstDifference(h.right, reference.right), -1);
}

TEST(Lv2Run, DeactivateAndActivateStartAfresh) {
    // After deactivate/activate the instance sounds like a new one, as a
    // VST 2 module does after processing is switched off and on.
    Harness used;
    ASSERT_TRUE(used.ok());
    for (int64_t block = 0; block < 30; ++block) used.run(block);
    used.instance->setPlain(tarn::kOversample, 1);
    used.run(30);  // a switch is running when processing stops
    used.instance->deactivate();
    used.instance->activate();
    Harness fresh;
    ASSERT_TRUE(fresh.ok());
    // Ports keep their values across deactivate, so the used instance starts again with
    // oversampling on. The fresh one needs the same setting for the comparison to be fair.
    fresh.instance->setPlain(tarn::kOversample, 1);
    fresh.instance->activate();
    std::vector<float> usedLeft;
    std::vector<float> freshLeft;
    // Both instances are fed from block 0 again, so the used one overwrites the start of what it
    // rendered before.
    for (int64_t block = 0; block < 20; ++block) {
        used.run(block);
        fresh.run(block);
        EXPECT_EQ(used.instance->meter(), fresh.instance->meter()) << "block " << block;
    }
    // Only the first 5120 samples belong to the new pass. In the used buffers, blocks 20 to 30
    // still hold output from before the restart.
    usedLeft.assign(used.left.begin(), used.left.begin() + 20 * kBlock);
    freshLeft.assign(fresh.left.begin(), fresh.left.begin() + 20 * kBlock);
    EXPECT_EQ(firstDifference(usedLeft, freshLeft), -1);
}

}  // namespace
}  // namespace lv2test
