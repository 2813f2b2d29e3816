#include "framework/block_splitter.h"

namespace zor {
namespace {

// The driver counts frames in 32 bits; a longer stretch goes in parts.
constexpr uint32_t kMaxFramesPerCall = 1u << 30;

// The channel list for frames starting at `offset`, or null when the host
// gave none.
float** offsetChannels(float* const* channels, int32_t count, uint32_t offset, float** scratch) {
    if (channels == nullptr) return nullptr;
    for (int32_t c = 0; c < count; ++c) {
        scratch[c] = channels[c] != nullptr ? channels[c] + offset : nullptr;
    }
    return scratch;
}

}  // namespace

BlockSplitter::BlockSplitter(Plugin& plugin, float* const* inputs, float* const* outputs,
                             uint32_t frames, float** inputScratch, float** outputScratch)
    : plugin_(plugin),
      inputs_(inputs),
      outputs_(outputs),
      frames_(frames),
      inputScratch_(inputScratch),
      outputScratch_(outputScratch) {}

void BlockSplitter::runTo(uint32_t frame) {
    const uint32_t end = frame < frames_ ? frame : frames_;
    while (position_ < end) {
        const uint32_t count =
            end - position_ < kMaxFramesPerCall ? end - position_ : kMaxFramesPerCall;
        float** in = offsetChannels(inputs_, plugin_.numInputs, position_, inputScratch_);
        float** out = offsetChannels(outputs_, plugin_.numOutputs, position_, outputScratch_);
        plugin_.processAudio(in, out, static_cast<int32_t>(count));
        position_ += count;
    }
}

}  // namespace zor
