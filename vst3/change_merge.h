// The host's parameter changes for one block, taken in the order of their
// sample offsets across all queues, so a block can be cut where they fall.
//
// Hosts send one queue per parameter, each meant to be sorted; a hostile or
// careless one may not sort it, may give offsets outside the block or point
// counts that do not match. The merge never goes back in time: a point
// earlier than the position already reached takes effect there, and offsets
// are limited to 0..frames (a point at `frames` comes after the last sample
// and is for the next block's values). Reads only through the interface,
// allocates nothing: for the audio thread.
#pragma once

#include <cstdint>

#include "vst3/vst3_abi.h"

namespace vst3split {

struct ChangePoint {
    int32_t offset = 0;  // within 0..frames, never below an earlier point's
    vst3::ParamID id = 0;
    vst3::ParamValue value = 0.0;
};

class ChangeMerge {
public:
    // Queues beyond this many in one block are ignored (a host sends at most
    // one per parameter).
    static constexpr int32_t kMaxQueues = 64;

    // Starts over the changes of a block of `frames` samples; null: none.
    void start(vst3::IParameterChanges* changes, int32_t frames);
    // The earliest point not taken yet; false when none is left.
    bool peek(ChangePoint& point) const;
    // Takes the point peek gave.
    void pop();

private:
    struct Cursor {
        vst3::IParamValueQueue* queue = nullptr;
        vst3::ParamID id = 0;
        int32_t next = 0;   // index of the head point
        int32_t count = 0;  // points in the queue
        int32_t offset = 0;
        vst3::ParamValue value = 0.0;
    };
    // Loads the head point of a cursor, skipping points the queue refuses
    // to give; false when the queue is exhausted.
    bool loadHead(Cursor& cursor) const;
    // The cursor with the earliest head, or -1.
    int32_t earliest() const;

    Cursor cursors_[kMaxQueues];
    int32_t numCursors_ = 0;
    int32_t frames_ = 0;
    int32_t position_ = 0;
};

// Runs a block of `frames` samples as spans between the changes' offsets:
// apply(point) for each change in order, run(first, count) for each
// non-empty span in between. Changes at the same offset are all applied
// before the span that starts there.
template <typename Apply, typename Run>
void runSplit(ChangeMerge& merge, int32_t frames, Apply&& apply, Run&& run) {
    int32_t done = 0;
    ChangePoint point;
    while (merge.peek(point)) {
        if (point.offset > done) {
            run(done, point.offset - done);
            done = point.offset;
        }
        apply(point);
        merge.pop();
    }
    if (done < frames) run(done, frames - done);
}

}  // namespace vst3split
