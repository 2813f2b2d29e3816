// Renders the same signal with the same parameter changes through the VST 2
// module (in the VST 2 test host) and through the LV2 binary (in the bare
// LV2 host), so tests can compare the two bit for bit. Values are given in
// plain units: the VST 2 host sets the descriptor's toNormalized of them,
// the LV2 host writes them into the control ports.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "compressor/parameter_table.h"
#include "tools/golden_render/test_signal.h"

namespace lv2test {

struct Change {
    // Plain: one parameter's plain value. Program: a factory program (the
    // VST 2 program request; the LV2 preset's state, then its port values).
    // Chunk: a state chunk (the VST 2 chunk request; the LV2 state property,
    // then the port values in `ports`, as a host restores a session).
    enum class Kind { Plain, Program, Chunk };
    int64_t block;  // applied before this block (0: before processing is switched on)
    Kind kind;
    int32_t index;  // parameter index, or program number
    float value;    // plain value (Plain only)
    std::vector<uint8_t> chunk = {};
    std::vector<std::pair<int32_t, float>> ports = {};
};

inline Change plain(int64_t block, tarn::ParamIndex parameter, float value) {
    return Change{block, Change::Kind::Plain, parameter, value};
}
inline Change program(int64_t block, int32_t number) {
    return Change{block, Change::Kind::Program, number, 0.0f};
}
inline Change chunk(int64_t block, std::vector<uint8_t> bytes,
                    std::vector<std::pair<int32_t, float>> ports) {
    return Change{block, Change::Kind::Chunk, -1, 0.0f, std::move(bytes), std::move(ports)};
}

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> meterDb;  // the meter as the host saw it after each block
};

struct RenderSetup {
    int32_t blockFrames = 512;
    int64_t blocks = 100;
    double rate = 48000.0;
};

const golden::StereoSignal& testSignal(int64_t frames);

Render renderVst2(const std::vector<Change>& changes, const RenderSetup& setup);
Render renderLv2(const std::vector<Change>& changes, const RenderSetup& setup);

// The first differing sample or meter reading, or -1 when identical.
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace lv2test
