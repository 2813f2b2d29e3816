/*
 * Renders one input signal through a VST 2 or a VST 3 instance, so that the two outputs can be
 * compared. Both renderers sort the changes by frame and walk them with one index alongside the
 * audio, but deliver them differently: the VST 2 path cuts the audio at a change, the VST 3 path
 * keeps its blocks and passes offsets. The modules and the signals live in function-local statics,
 * made on first use and shared by later calls. renderVst2 creates a new instance per call, while
 * renderVst3 plays the one it is given, which must already be active.
 */
#include "vst3_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "tools/golden_render/test_signal.h"

namespace vst3test {

vst3host::Module& bundle() {
    static std::unique_ptr<vst3host::Module> module = [] {
        std::string error;
        auto opened = vst3host::Module::open(TARNCOMP_VST3_BUNDLE, error);
        if (!opened) ADD_FAILURE() << error;
        return opened;
    }();
    // A reference has to refer to a module, so a failed open ends the process here, after the
    // failure above has recorded the reason.
    if (!module) std::abort();
    return *module;
}

testhost::Module& vst2Module() {
    static std::unique_ptr<testhost::Module> module = [] {
        testhost::LoadError error = testhost::LoadError::None;
        return testhost::Module::open(TARNCOMP_BUILT_MODULE, error);
    }();
    if (!module) std::abort();
    return *module;
}

std::unique_ptr<vst3host::Plugin> makePlugin(bool activate) {
    std::string error;
    std::unique_ptr<vst3host::Plugin> plugin = vst3host::Plugin::create(bundle(), 0, error);
    EXPECT_NE(plugin, nullptr) << error;
    if (!plugin) std::abort();
    EXPECT_TRUE(plugin->setup(kRate, kBlock));
    if (activate) {
        EXPECT_TRUE(plugin->activate(true));
    }
    return plugin;
}

bool Stereo::operator==(const Stereo& other) const {
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        // memcmp tells 0.0f from -0.0f and takes NaNs with the same bits as equal, unlike == on
        // floats. The empty check keeps a possibly null data() away from it.
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    };
    return same(left, other.left) && same(right, other.right);
}

const Stereo& testSignal(int64_t frames) {
    // Keyed by length. Inserting into a std::map moves no existing element, so references returned
    // earlier stay valid.
    static std::map<int64_t, Stereo> made;
    auto found = made.find(frames);
    if (found == made.end()) {
        golden::StereoSignal signal = golden::makeTestSignal(frames);
        found = made.emplace(frames, Stereo{signal.left, signal.right}).first;
    }
    return found->second;
}

namespace {

std::vector<Change> sorted(std::vector<Change> changes) {
    // Stable, so changes on the same frame keep the caller's order: a program followed by a
    // parameter must not be swapped.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    return changes;
}

}  // namespace

Stereo renderVst2(const std::vector<Change>& unsortedChanges, int64_t frames,
                  const std::vector<uint8_t>* chunk) {
    const std::vector<Change> changes = sorted(unsortedChanges);
    testhost::LoadError error = testhost::LoadError::None;
    auto instance = testhost::Instance::create(vst2Module(), testhost::HostScript{}, error);
    if (!instance) std::abort();
    instance->setSampleRate(static_cast<float>(kRate));
    instance->setBlockSize(kBlock);
    // Restored before the loop, so changes at frame 0 are applied on top of the chunk.
    if (chunk != nullptr) instance->setChunk(*chunk);
    const Stereo& input = testSignal(frames);
    Stereo output{std::vector<float>(input.left.size()), std::vector<float>(input.right.size())};
    size_t next = 0;
    bool on = false;
    for (int64_t frame = 0; frame < frames;) {
        while (next < changes.size() && changes[next].frame <= frame) {
            const Change& change = changes[next++];
            if (change.index == kProgram) {
                instance->setProgram(static_cast<int32_t>(change.value));
            } else {
                instance->setParameter(change.index, change.value);
            }
        }
        if (!on) {
            instance->setMains(true);
            on = true;
        }
        // Ends at the next multiple of kBlock, not kBlock frames on. With a change at 700, the
        // piece from 512 stops at 700 and the next runs from 700 to 1024.
        int64_t end = std::min(frames, (frame / kBlock + 1) * kBlock);
        // Changes up to `frame` were consumed above, so this one lies later and the piece is never
        // empty.
        if (next < changes.size() && changes[next].frame < end) end = changes[next].frame;
        const auto at = static_cast<size_t>(frame);
        float* in[2] = {const_cast<float*>(&input.left[at]), const_cast<float*>(&input.right[at])};
        float* out[2] = {&output.left[at], &output.right[at]};
        instance->process(in, out, static_cast<int32_t>(end - frame));
        instance->clearAutomation();
        frame = end;
    }
    return output;
}

Stereo renderVst3(vst3host::Plugin& plugin, const std::vector<Change>& unsortedChanges,
                  int64_t frames, std::vector<OutputPoint>* outputs) {
    const std::vector<Change> changes = sorted(unsortedChanges);
    vst3::ParamID programId = 0;
    plugin.findParameterWithFlags(vst3::ParameterInfo::kIsProgramChange, programId);
    const int32_t lastProgram = static_cast<int32_t>(plugin.programNames().size()) - 1;
    const Stereo& input = testSignal(frames);
    Stereo output{std::vector<float>(input.left.size()), std::vector<float>(input.right.size())};
    vst3host::ParameterChanges block;
    size_t next = 0;
    for (int64_t frame = 0, number = 0; frame < frames; frame += kBlock, ++number) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(kBlock, frames - frame));
        block.clear();
        // Earlier blocks took the earlier changes, so offsets count from this block's start: frame
        // 700 is offset 188 in the block at 512. Changes at or past `frames` are never sent.
        while (next < changes.size() && changes[next].frame < frame + count) {
            const Change& change = changes[next++];
            const auto offset = static_cast<int32_t>(change.frame - frame);
            if (change.index == kProgram) {
                // Program numbers are scaled to 0..1: with nine programs, number 2 becomes 2 / 8 =
                // 0.25.
                block.add(programId, offset, change.value / lastProgram);
            } else {
                block.add(static_cast<vst3::ParamID>(change.index), offset, change.value);
            }
        }
        const auto at = static_cast<size_t>(frame);
        float* in[2] = {const_cast<float*>(&input.left[at]), const_cast<float*>(&input.right[at])};
        float* out[2] = {&output.left[at], &output.right[at]};
        EXPECT_EQ(plugin.process(in, out, count, &block), vst3::kResultOk);
        if (outputs == nullptr) continue;
        const vst3host::ParameterChanges& sent = plugin.outputChanges();
        auto& readable = const_cast<vst3host::ParameterChanges&>(sent);
        for (int32_t q = 0; q < readable.getParameterCount(); ++q) {
            vst3::IParamValueQueue* queue = readable.getParameterData(q);
            for (int32_t p = 0; p < queue->getPointCount(); ++p) {
                int32_t offset = 0;
                double value = 0.0;
                queue->getPoint(p, offset, value);
                outputs->push_back({number, queue->getParameterId(), offset, value});
            }
        }
    }
    return output;
}

}  // namespace vst3test
