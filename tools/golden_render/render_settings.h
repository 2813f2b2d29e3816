// The settings the golden renders are made with, shared by the VST 2 and
// VST 3 renderers so both formats render exactly the same thing.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "tools/golden_render/test_signal.h"

namespace golden {

constexpr int64_t kRenderFrames = 5 * kTestSignalRateHz;
constexpr int32_t kMaxBlockFrames = 1024;
// Irregular block sizes, cycled, so block boundaries fall everywhere.
constexpr int32_t kBlockPattern[] = {512, 77, 1024, 1, 300, 256, 33};

// A parameter write at a frame; applied at the first block boundary at or
// after it (frame 0: before the first block). An index of kProgramChange
// selects the factory program numbered by the value instead.
constexpr int32_t kProgramChange = -1;
struct ParameterWrite {
    int64_t frame;
    int32_t index;
    float normalized;
};

struct Setting {
    const char* name;
    bool exact;  // must match bit for bit across targets
    std::vector<ParameterWrite> writes;
    float sampleRateHz = static_cast<float>(kTestSignalRateHz);
    int32_t program = -1;  // factory program selected before the writes; -1: none
};

std::vector<Setting> settings();

// Walks a render the way every format's renderer does: at each block
// boundary, write(w) for each write whose frame has come, then
// block(firstFrame, frames) for the next block of the pattern.
template <typename Write, typename Block>
void walkRender(const Setting& setting, Write&& write, Block&& block) {
    size_t nextWrite = 0;
    size_t pattern = 0;
    for (int64_t frame = 0; frame < kRenderFrames;) {
        while (nextWrite < setting.writes.size() && setting.writes[nextWrite].frame <= frame) {
            write(setting.writes[nextWrite++]);
        }
        const int64_t remaining = kRenderFrames - frame;
        const int32_t size = kBlockPattern[pattern++ % std::size(kBlockPattern)];
        const int32_t frames = static_cast<int32_t>(remaining < size ? remaining : size);
        block(frame, frames);
        frame += frames;
    }
}

}  // namespace golden
