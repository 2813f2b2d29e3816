// Whole transfers over a host's IBStream, through the framework's
// whole-stream loops (framework/state_stream.h), which every format whose
// streams may move fewer bytes per call than asked shares.
//
// This file only speaks IBStream: a piece the stream moved, its end (some
// streams answer kResultFalse there, with or without a last piece) and its
// errors. Request thread only: reading allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst3/vst3_abi.h"

namespace vst3io {

// Reads what the stream holds from its current position into `out`
// (replacing its contents), at most `limit` bytes. False when the stream
// failed before its end or holds more than `limit`.
bool readAll(vst3::IBStream& stream, std::vector<uint8_t>& out, size_t limit);

// Writes all `size` bytes; false when the stream refuses or stalls.
bool writeAll(vst3::IBStream& stream, const uint8_t* data, size_t size);

}  // namespace vst3io
