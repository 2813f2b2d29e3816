// BlockSplitter: one host block run through the processing driver in
// pieces, cut where the host's timed events fall, so that a parameter
// change takes effect at its own frame (CLAP and VST 3 send such events
// with the block). Without events in between, the whole block is one
// processAudio call and gives exactly the samples of an untimed interface.
//
// Usage per block: construct over the host's channel lists, call runTo with
// each event's frame (in order) before applying the event, then finish.
// Allocation-free: the caller lends the two pointer arrays the pieces are
// described in, each with room for the plug-in's channel count.
#pragma once

#include <cstdint>

#include "framework/plugin.h"

namespace zor {

class BlockSplitter {
public:
    // `inputs` / `outputs` hold plugin.numInputs / numOutputs channels (or
    // are null, as the driver allows); a null channel stays null.
    BlockSplitter(Plugin& plugin, float* const* inputs, float* const* outputs, uint32_t frames,
                  float** inputScratch, float** outputScratch);

    // Processes the frames from the current position up to `frame`, which is
    // clamped to the block: an event timed before the position (out of
    // order) takes effect at the position, one past the end at the end.
    void runTo(uint32_t frame);
    // Processes what is left of the block.
    void finish() { runTo(frames_); }
    // The first frame not yet processed.
    uint32_t position() const { return position_; }

private:
    Plugin& plugin_;
    float* const* inputs_;
    float* const* outputs_;
    uint32_t frames_;
    float** inputScratch_;
    float** outputScratch_;
    uint32_t position_ = 0;
};

}  // namespace zor
