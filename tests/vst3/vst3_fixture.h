// What the VST 3 tests share: the built bundle and the VST 2 module loaded
// once, a VST 3 instance set up the way a host does, and renders of the same
// signal and changes through either format, so each test can demand the
// same samples bit for bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vst3_host.h"
#include "host/vst_host.h"

namespace vst3test {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
// A change of the program instead of a parameter.
constexpr int32_t kProgram = -1;

struct Change {
    int64_t frame;
    int32_t index;  // parameter index, or kProgram
    float value;    // normalised; for kProgram the program number
};

vst3host::Module& bundle();
testhost::Module& vst2Module();

// A new instance, stereo, 32-bit at kRate with blocks of up to kBlock frames;
// `activate` also switches processing on.
std::unique_ptr<vst3host::Plugin> makePlugin(bool activate = true);

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const Stereo& other) const;  // bit for bit
};

// The golden test signal's first `frames` frames.
const Stereo& testSignal(int64_t frames);

// Renders through the VST 2 module: the signal cut into kBlock blocks and
// also at every change's frame, each change written before the piece that
// starts there (frame 0: before activation).
Stereo renderVst2(const std::vector<Change>& changes, int64_t frames,
                  const std::vector<uint8_t>* chunk = nullptr);

// Renders through a VST 3 instance made by makePlugin: blocks of kBlock,
// each change sent at its offset inside its block. When given, `outputs`
// collects every block's output changes as (block, id, offset, value).
struct OutputPoint {
    int64_t block;
    vst3::ParamID id;
    int32_t offset;
    double value;
};
Stereo renderVst3(vst3host::Plugin& plugin, const std::vector<Change>& changes, int64_t frames,
                  std::vector<OutputPoint>* outputs = nullptr);

}  // namespace vst3test
