// Whole transfers over a host's IBStream.
//
// A stream may move fewer bytes than asked in one call (a host's file or
// network stream does), so both directions loop until everything has moved,
// the stream reports an error, or it stops making progress. Request thread
// only: reading allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst3/vst3_abi.h"

namespace vst3io {

// Appends what the stream holds from its current position to `out`, at most
// `limit` bytes. False when the stream failed before its end or holds more
// than `limit` (nothing meaningful can be that large); `out` then holds what
// was read so far.
bool readAll(vst3::IBStream& stream, std::vector<uint8_t>& out, size_t limit);

// Writes all `size` bytes; false when the stream refuses or stalls.
bool writeAll(vst3::IBStream& stream, const uint8_t* data, size_t size);

}  // namespace vst3io
