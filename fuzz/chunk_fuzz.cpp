// The state chunk loader on arbitrary bytes, as a host hands over a damaged
// or foreign project: whatever it accepts or refuses, the instance must
// stay usable. After the load one block is processed, and the state saved
// then must load back and save as the same bytes.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzSession session;
    const std::vector<uint8_t> bytes(data, data + size);
    session.setChunk(bytes);
    session.checkParameterRange();

    constexpr int32_t kFrames = 256;
    std::vector<float> input(2 * kFrames);
    std::vector<float> output(2 * kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        input[static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        input[static_cast<size_t>(kFrames + i)] = 0.25f * std::cos(0.03f * static_cast<float>(i));
    }
    session.process(input.data(), output.data(), kFrames);
    for (float sample : output) {
        if (!std::isfinite(sample)) fuzzing::fuzzFail("a loaded state gave non-finite output");
    }

    const std::vector<uint8_t> saved = session.chunk();
    if (!session.setChunk(saved)) fuzzing::fuzzFail("a saved state was refused on reload");
    session.checkParameterRange();
    if (session.chunk() != saved) fuzzing::fuzzFail("a reloaded state saved different bytes");

    // A fresh instance takes the saved state the same way.
    fuzzing::FuzzSession other;
    if (!other.setChunk(saved)) fuzzing::fuzzFail("another instance refused a saved state");
    if (other.chunk() != saved) fuzzing::fuzzFail("another instance saved different bytes");
    return 0;
}
