/*
 * Drives the VST 2 module and the LV2 binary with one shared test signal and one script of
 * changes, and compares the results by their bits. Both renderers apply the changes of block 0
 * before processing is switched on and those of a later block just before that block, then store
 * one meter reading per block. Plain values go straight to the LV2 ports, while the VST 2 side
 * converts them through the plug-in's parameter table. A renderer that cannot load its binary
 * returns an empty Render, which callers have to check for.
 */
#include "support/dual_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "compressor/plugin_tarncomp.h"
#include "support/hosted_tarncomp.h"
#include "support/lv2_test_host.h"

namespace lv2test {
namespace {

// Built on first use and shared by the conversions below. No audio passes through it; only its
// parameter table is read.
const tarn::PluginTarnComp& reference() {
    static const tarn::PluginTarnComp plugin;
    return plugin;
}

// The index is not checked, so it must name a real parameter. The -1 that a chunk change carries
// must never get here.
float toNormalized(int32_t index, float plainValue) {
    return reference().parameters[static_cast<size_t>(index)].toNormalized(plainValue);
}

float meterPlain(float normalized) {
    return reference().parameters[tarn::kGrMeter].toPlain(normalized);
}

}  // namespace

const golden::StereoSignal& testSignal(int64_t frames) {
    // Signals are made once per length and kept. Inserting into a std::map leaves references to
    // its other elements valid, so a caller may hold one signal while another length is added.
    static std::map<int64_t, golden::StereoSignal> signals;
    auto found = signals.find(frames);
    if (found == signals.end()) {
        found = signals.emplace(frames, golden::makeTestSignal(frames)).first;
    }
    return found->second;
}

Render renderVst2(const std::vector<Change>& changes, const RenderSetup& setup) {
    Render render;
    testsupport::HostedTarnComp hosted = testsupport::loadTarnComp();
    if (!hosted.instance) return render;
    testhost::Instance& host = *hosted.instance;
    const int64_t frames = setup.blocks * setup.blockFrames;
    const golden::StereoSignal& input = testSignal(frames);
    render.left.assign(static_cast<size_t>(frames), 0.0f);
    render.right.assign(static_cast<size_t>(frames), 0.0f);
    // Goes through the whole list for each block, so changes for the same block take effect in
    // list order. A change for a block past the end of the render is never applied.
    auto apply = [&](int64_t block) {
        for (const Change& change : changes) {
            if (change.block != block) continue;
            if (change.kind == Change::Kind::Program) {
                host.setProgram(change.index);
            } else if (change.kind == Change::Kind::Chunk) {
                EXPECT_TRUE(host.setChunk(change.chunk));
            } else {
                host.setParameter(change.index, toNormalized(change.index, change.value));
            }
        }
    };
    host.setSampleRate(static_cast<float>(setup.rate));
    host.setBlockSize(setup.blockFrames);
    apply(0);
    host.setMains(true);
    // The module reports its meter through automation records. A block without such a record keeps
    // the last reading, and the last record wins if there are several.
    float meter = 0.0f;
    for (int64_t block = 0; block < setup.blocks; ++block) {
        if (block > 0) apply(block);
        // Without this, records from earlier blocks would be read again as if they belonged to
        // this one.
        host.clearAutomation();
        const size_t at = static_cast<size_t>(block * setup.blockFrames);
        // The host's process takes mutable pointers, hence the cast below; the input is the cached
        // signal that other renders read too.
        const float* in[2] = {input.left.data() + at, input.right.data() + at};
        float* out[2] = {render.left.data() + at, render.right.data() + at};
        host.process(const_cast<float**>(in), out, setup.blockFrames);
        for (const testhost::AutomationRecord& record : host.automation()) {
            if (record.index == tarn::kGrMeter) meter = meterPlain(record.value);
        }
        render.meterDb.push_back(meter);
    }
    return render;
}

Render renderLv2(const std::vector<Change>& changes, const RenderSetup& setup) {
    Render render;
    std::unique_ptr<Module> module = Module::open(TARNCOMP_LV2_BINARY_PATH);
    if (!module) return render;
    Instance::Options options;
    options.rate = setup.rate;
    options.maxBlock = setup.blockFrames;
    // Declared after module, so it is destroyed before the module it was made from.
    Instance lv2(*module, options);
    if (!lv2.valid()) return render;
    const int64_t frames = setup.blocks * setup.blockFrames;
    const golden::StereoSignal& input = testSignal(frames);
    render.left.assign(static_cast<size_t>(frames), 0.0f);
    render.right.assign(static_cast<size_t>(frames), 0.0f);
    // Supplies the plain values of the factory programs; it processes nothing.
    tarn::PluginTarnComp programs;
    auto apply = [&](int64_t block) {
        for (const Change& change : changes) {
            if (change.block != block) continue;
            if (change.kind == Change::Kind::Program) {
                // What a host does with one of the presets: restore its state,
                // then set the ports to its values.
                std::vector<StateProperty> preset(1);
                preset[0].key = "urn:korvane:tarncomp:program";
                preset[0].type = "http://lv2plug.in/ns/ext/atom#Int";
                preset[0].value.resize(sizeof(int32_t));
                std::memcpy(preset[0].value.data(), &change.index, sizeof(int32_t));
                EXPECT_EQ(lv2.restore(preset), LV2_STATE_SUCCESS);
                // The program number indexes the table unchecked, so a script may only name
                // programs that exist.
                const auto& values =
                    programs.programs[static_cast<size_t>(change.index)].plainValues;
                for (int32_t p = 0; p < tarn::kNumParams; ++p) {
                    // The meter is reported by the plug-in, not set by the host, so its entry is
                    // passed over.
                    if (p != tarn::kGrMeter) {
                        lv2.setPlain(static_cast<tarn::ParamIndex>(p),
                                     values[static_cast<size_t>(p)]);
                    }
                }
            } else if (change.kind == Change::Kind::Chunk) {
                std::vector<StateProperty> state(1);
                state[0].key = "urn:korvane:tarncomp:state-chunk";
                state[0].type = "http://lv2plug.in/ns/ext/atom#Chunk";
                state[0].value = change.chunk;
                EXPECT_EQ(lv2.restore(state), LV2_STATE_SUCCESS);
                for (const auto& [index, value] : change.ports) {
                    lv2.setPlain(static_cast<tarn::ParamIndex>(index), value);
                }
            } else {
                lv2.setPlain(static_cast<tarn::ParamIndex>(change.index), change.value);
            }
        }
    };
    apply(0);
    lv2.activate();
    for (int64_t block = 0; block < setup.blocks; ++block) {
        if (block > 0) apply(block);
        const size_t at = static_cast<size_t>(block * setup.blockFrames);
        lv2.run(input.left.data() + at, input.right.data() + at, render.left.data() + at,
                render.right.data() + at, static_cast<uint32_t>(setup.blockFrames));
        // The meter can be read straight from the instance after each run, so no earlier reading
        // has to be carried along as in renderVst2.
        render.meterDb.push_back(lv2.meter());
    }
    return render;
}

int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // Vectors of different length differ at the first index the shorter one lacks: 512 samples
    // against 256 give 256, and an empty one against a filled one gives 0.
    if (a.size() != b.size()) return static_cast<int64_t>(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        // Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and it accepts a value that
        // is not a number when both sides hold the same bits.
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
    }
    return -1;
}

}  // namespace lv2test
