/*
 * Merges the parameter queues of one block into a single stream ordered by sample offset. start
 * loads the first readable point of each queue into a cursor; peek then reports the earliest head
 * and pop moves that same cursor on, both choosing it through earliest. start has to run for each
 * block before the others, because the cursors hold that block's queue pointers.
 */
#include "vst3/change_merge.h"

#include <algorithm>

namespace vst3split {

void ChangeMerge::start(vst3::IParameterChanges* changes, int32_t frames) {
    numCursors_ = 0;
    // Kept at 0 or above because std::clamp in loadHead needs an upper bound not below its lower
    // one.
    frames_ = frames < 0 ? 0 : frames;
    position_ = 0;
    if (changes == nullptr) return;
    const int32_t queues = std::min(changes->getParameterCount(), kMaxQueues);
    for (int32_t i = 0; i < queues; ++i) {
        vst3::IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        Cursor& cursor = cursors_[numCursors_];
        cursor.queue = queue;
        cursor.id = queue->getParameterId();
        cursor.next = 0;
        cursor.count = queue->getPointCount();
        // A queue without a readable point does not advance numCursors_, so the next queue reuses
        // its slot.
        if (loadHead(cursor)) ++numCursors_;
    }
}

bool ChangeMerge::loadHead(Cursor& cursor) const {
    while (cursor.next < cursor.count) {
        int32_t offset = 0;
        vst3::ParamValue value = 0.0;
        if (cursor.queue->getPoint(cursor.next, offset, value) == vst3::kResultOk) {
            cursor.offset = std::clamp(offset, 0, frames_);
            cursor.value = value;
            return true;
        }
        ++cursor.next;
    }
    return false;
}

int32_t ChangeMerge::earliest() const {
    int32_t best = -1;
    for (int32_t i = 0; i < numCursors_; ++i) {
        if (cursors_[i].next >= cursors_[i].count) continue;
        // The strict comparison lets the earlier queue go first when offsets are equal.
        if (best < 0 || cursors_[i].offset < cursors_[best].offset) best = i;
    }
    return best;
}

bool ChangeMerge::peek(ChangePoint& point) const {
    const int32_t best = earliest();
    if (best < 0) return false;
    const Cursor& cursor = cursors_[best];
    // With position_ at 32, a late head at offset 10 is reported at 32.
    point.offset = std::max(cursor.offset, position_);
    point.id = cursor.id;
    point.value = cursor.value;
    return true;
}

void ChangeMerge::pop() {
    const int32_t best = earliest();
    if (best < 0) return;
    Cursor& cursor = cursors_[best];
    position_ = std::max(cursor.offset, position_);
    ++cursor.next;
    if (!loadHead(cursor)) cursor.next = cursor.count;
}

}  // namespace vst3split
