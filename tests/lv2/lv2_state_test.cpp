// State through the LV2 State extension: the plug-in saves exactly the
// chunk a VST 2 host would get, restores it (and factory programs) as a
// VST 2 host's chunk and program requests would, and refuses what it
// cannot read without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compressor/plugin_tarncomp.h"
#include "support/dual_render.h"
#include "support/hosted_tarncomp.h"
#include "support/lv2_test_host.h"

namespace lv2test {
namespace {

// save is expected to write the chunk key alone; the program key appears only in states handed to
// restore. renderLv2 in dual_render.cpp spells out the same strings, so a change here has to be
// made there too.
constexpr const char* kChunkKey = "urn:korvane:tarncomp:state-chunk";
constexpr const char* kProgramKey = "urn:korvane:tarncomp:program";
constexpr const char* kAtomChunk = "http://lv2plug.in/ns/ext/atom#Chunk";
constexpr const char* kAtomInt = "http://lv2plug.in/ns/ext/atom#Int";

// Returns an instance that is not yet activated, so that callers can set ports first. The module
// must outlive it. With withMap false the host offers no URID map.
std::unique_ptr<Instance> makeInstance(const Module& module, bool withMap = true) {
    Instance::Options options;
    options.withMap = withMap;
    return std::make_unique<Instance>(module, options);
}

// Runs an instance on a constant 0.25 so that it reads its control ports, which an LV2 plug-in
// does during run. Both channels write to the same output buffer, so the audio is meaningless and
// is dropped.
void runBlocks(Instance& instance, int blocks) {
    std::vector<float> in(256, 0.25f);
    std::vector<float> out(256);
    for (int i = 0; i < blocks; ++i)
        instance.run(in.data(), in.data(), out.data(), out.data(), 256);
}

// Gives the same settings and the same audio to both formats and expects the saved bytes to be
// equal.
TEST(Lv2State, SavesTheVst2ChunkAsOneProperty) {
    std::unique_ptr<Module> module = Module::open(TARNCOMP_LV2_BINARY_PATH);
    ASSERT_NE(module, nullptr);
    std::unique_ptr<Instance> lv2 = makeInstance(*module);
    lv2->setPlain(tarn::kThreshold, 11.25f);
    lv2->setPlain(tarn::kAttack, 71.0f);
    lv2->setPlain(tarn::kStereo, 2);
    lv2->setPlain(tarn::kOversample, 1);
    lv2->activate();
    runBlocks(*lv2, 3);

    testsupport::HostedTarnComp vst2 = testsupport::openTarnComp();
    ASSERT_NE(vst2.instance, nullptr);
    // Used only for its parameter table: the LV2 ports take plain values while the VST 2
    // parameters take normalized ones, so each setting is converted before it is sent.
    tarn::PluginTarnComp reference;
    auto set = [&](tarn::ParamIndex p, float plainValue) {
        vst2.instance->setParameter(p, reference.parameters[p].toNormalized(plainValue));
    };
    set(tarn::kThreshold, 11.25f);
    set(tarn::kAttack, 71.0f);
    set(tarn::kStereo, 2);
    set(tarn::kOversample, 1);
    // The meter both have reported after the same audio.
    std::vector<float> in(256, 0.25f);
    std::vector<float> out(256);
    float* channels[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    // Three blocks of 256 frames at 0.25, just as runBlocks gave the LV2 instance. The chunks are
    // compared byte for byte, so a different amount of audio could show up in them.
    for (int i = 0; i < 3; ++i) vst2.instance->process(channels, outs, 256);

    // Starts as an error, so the success expected below can only come from save itself.
    LV2_State_Status status = LV2_STATE_ERR_UNKNOWN;
    const std::vector<StateProperty> saved = lv2->save(&status);
    EXPECT_EQ(status, LV2_STATE_SUCCESS);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].key, kChunkKey);
    EXPECT_EQ(saved[0].type, kAtomChunk);
    EXPECT_EQ(saved[0].flags, static_cast<uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    EXPECT_EQ(saved[0].value, vst2.instance->getChunk());
    // The comparison above would still pass if both formats changed their layout together; the
    // fixed size catches a change of length.
    EXPECT_EQ(saved[0].value.size(), 199u);
}

TEST(Lv2State, RestoredStateSoundsTheSameAndOutranksStalePorts) {
    std::unique_ptr<Module> module = Module::open(TARNCOMP_LV2_BINARY_PATH);
    ASSERT_NE(module, nullptr);
    RenderSetup setup;
    // With the default block of 512 frames this makes 20480 frames.
    setup.blocks = 40;
    const std::vector<Change> settings = {plain(0, tarn::kThreshold, 13), plain(0, tarn::kMix, 80),
                                          plain(0, tarn::kSidechainHpf, 1)};
    // The yardstick is an instance that had these settings from the start and never restored
    // anything.
    const Render expected = renderLv2(settings, setup);

    std::unique_ptr<Instance> source = makeInstance(*module);
    source->setPlain(tarn::kThreshold, 13);
    source->setPlain(tarn::kMix, 80);
    source->setPlain(tarn::kSidechainHpf, 1);
    source->activate();
    runBlocks(*source, 2);
    const std::vector<StateProperty> saved = source->save();

    // The ports of the restored instance keep other values: the restored
    // state stands until the host moves a port.
    std::unique_ptr<Instance> restored = makeInstance(*module);
    // This value conflicts with the saved 13. The two blocks run below make sure the instance has
    // really taken it before the restore.
    restored->setPlain(tarn::kThreshold, 2);
    restored->activate();
    runBlocks(*restored, 2);
    ASSERT_EQ(restored->restore(saved), LV2_STATE_SUCCESS);
    // Restarting clears what the two earlier blocks left in the signal path; without it the output
    // could not match a render that starts fresh. The restored settings have to survive the
    // restart.
    restored->deactivate();
    restored->activate();
    Render render;
    const golden::StereoSignal& input = testSignal(setup.blocks * setup.blockFrames);
    render.left.assign(input.left.size(), 0.0f);
    render.right.assign(input.left.size(), 0.0f);
    for (int64_t block = 0; block < setup.blocks; ++block) {
        const size_t at = static_cast<size_t>(block * setup.blockFrames);
        restored->run(input.left.data() + at, input.right.data() + at, render.left.data() + at,
                      render.right.data() + at, static_cast<uint32_t>(setup.blockFrames));
    }
    EXPECT_EQ(firstDifference(render.left, expected.left), -1);
    EXPECT_EQ(firstDifference(render.right, expected.right), -1);
    // Saving after the render must give back the restored bytes, so neither the port still
    // standing at 2 nor the audio may have altered the state.
    EXPECT_EQ(restored->save()[0].value, saved[0].value);

    // A port the host moves afterwards is taken again.
    restored->setPlain(tarn::kThreshold, 3);
    runBlocks(*restored, 1);
    EXPECT_NE(restored->save()[0].value, saved[0].value);
}

TEST(Lv2State, AVst2ChunkRestoresExactlyWhatTheVst2ModuleHears) {
    // A VST 2 host may leave values between the positions a plain port
    // value can name (SC HPF at 0.3 is "100 Hz" to the signal path, while
    // its plain value reads 2). A host restoring such a state sets the
    // ports to the plain values it kept; the chunk's positions must stand.
    tarn::PluginTarnComp reference;
    // These are normalized positions, set directly on the VST 2 module so that no conversion from
    // plain values rounds them first.
    const std::vector<std::pair<int32_t, float>> positions = {{tarn::kSidechainHpf, 0.3f},
                                                              {tarn::kStereo, 0.34f},
                                                              {tarn::kThreshold, 0.7123457f},
                                                              {tarn::kAttack, 0.123457f},
                                                              {tarn::kOversample, 0.51f}};
    testsupport::HostedTarnComp vst2 = testsupport::openTarnComp();
    ASSERT_NE(vst2.instance, nullptr);
    std::vector<std::pair<int32_t, float>> ports;
    // Each position is also turned into the plain value a host would keep for the port. That value
    // need not lead back to the same position, which is the conflict the test sets up.
    for (const auto& [index, normalized] : positions) {
        vst2.instance->setParameter(index, normalized);
        ports.emplace_back(index,
                           reference.parameters[static_cast<size_t>(index)].toPlain(normalized));
    }
    const std::vector<uint8_t> bytes = vst2.instance->getChunk();
    // At block 0 the chunk arrives before processing is switched on, at block 25 in the middle of
    // the render. The two may take different paths through the plug-in.
    for (int64_t block : {int64_t{0}, int64_t{25}}) {
        SCOPED_TRACE(block == 0 ? "before processing starts" : "while running");
        // The VST 2 render uses only the bytes; the LV2 render restores the bytes and then writes
        // the port values, which must not displace the chunk's positions.
        const std::vector<Change> changes = {chunk(block, bytes, ports)};
        RenderSetup setup;
        setup.blocks = 60;
        const Render fromVst2 = renderVst2(changes, setup);
        const Render fromLv2 = renderLv2(changes, setup);
        EXPECT_EQ(firstDifference(fromVst2.left, fromLv2.left), -1);
        EXPECT_EQ(firstDifference(fromVst2.right, fromLv2.right), -1);
        EXPECT_EQ(firstDifference(fromVst2.meterDb, fromLv2.meterDb), -1);
    }
}

TEST(Lv2State, RefusesWhatItCannotRead) {
    std::unique_ptr<Module> module = Module::open(TARNCOMP_LV2_BINARY_PATH);
    ASSERT_NE(module, nullptr);
    std::unique_ptr<Instance> source = makeInstance(*module);
    source->setPlain(tarn::kThreshold, 3);
    source->activate();
    runBlocks(*source, 1);
    // A valid chunk with a threshold of 3. The first case relies on this differing from the state
    // of a newly made instance.
    const std::vector<uint8_t> good = source->save()[0].value;

    // Wraps one value as a complete saved state with a single property and no flags.
    auto property = [](const char* key, const char* type, std::vector<uint8_t> bytes) {
        return std::vector<StateProperty>{StateProperty{key, type, std::move(bytes), 0}};
    };
    // Copies the number as its four bytes in the machine's own order, which is how an atom Int is
    // passed.
    auto intBytes = [](int32_t value) {
        std::vector<uint8_t> bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return bytes;
    };
    struct Case {
        std::string name;
        std::vector<StateProperty> properties;
        LV2_State_Status status;
        bool changes;  // whether the saved state differs afterwards
    };
    // The block of X bytes has the full length of a good chunk, so it must be refused for its
    // content, while the 11 bytes are a genuine beginning that is too short. Program numbers 7 and
    // -1 lie just outside 0 to 6: they are reported as success but change nothing, and so is a
    // state without a known key.
    const std::vector<Case> cases = {
        {"the chunk", property(kChunkKey, kAtomChunk, good), LV2_STATE_SUCCESS, true},
        {"the chunk with another type", property(kChunkKey, kAtomInt, good), LV2_STATE_ERR_BAD_TYPE,
         false},
        {"another magic", property(kChunkKey, kAtomChunk, std::vector<uint8_t>(good.size(), 'X')),
         LV2_STATE_ERR_UNKNOWN, false},
        {"a chunk of 11 bytes",
         property(kChunkKey, kAtomChunk, std::vector<uint8_t>(good.begin(), good.begin() + 11)),
         LV2_STATE_ERR_UNKNOWN, false},
        {"program 7 of 7", property(kProgramKey, kAtomInt, intBytes(7)), LV2_STATE_SUCCESS, false},
        {"program -1", property(kProgramKey, kAtomInt, intBytes(-1)), LV2_STATE_SUCCESS, false},
        {"program as a chunk", property(kProgramKey, kAtomChunk, intBytes(1)),
         LV2_STATE_ERR_BAD_TYPE, false},
        {"program 1", property(kProgramKey, kAtomInt, intBytes(1)), LV2_STATE_SUCCESS, true},
        {"nothing of ours", property("urn:someone:else", kAtomInt, intBytes(1)), LV2_STATE_SUCCESS,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new instance, so a restore that succeeds cannot colour the next case.
        std::unique_ptr<Instance> target = makeInstance(*module);
        target->activate();
        runBlocks(*target, 1);
        const std::vector<uint8_t> before = target->save()[0].value;
        EXPECT_EQ(target->restore(c.properties), c.status);
        // The block after the restore lets the plug-in read its ports again. A restored change
        // must still be there afterwards, and a refused state must not surface late.
        runBlocks(*target, 1);
        EXPECT_EQ(target->save()[0].value != before, c.changes);
    }

    // Without a URID map there is no way to name a property.
    std::unique_ptr<Instance> unmapped = makeInstance(*module, false);
    unmapped->activate();
    runBlocks(*unmapped, 1);
    // Starts as success, so the missing feature has to be reported by save.
    LV2_State_Status status = LV2_STATE_SUCCESS;
    EXPECT_TRUE(unmapped->save(&status).empty());
    EXPECT_EQ(status, LV2_STATE_ERR_NO_FEATURE);
}

}  // namespace
}  // namespace lv2test
