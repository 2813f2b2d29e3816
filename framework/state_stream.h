// The state chunk through a host's stream, for interfaces whose streams may
// move fewer bytes per call than asked (down to one), such as CLAP's and
// VST 3's. The caller wraps its stream in one plain function; the loops
// here keep asking until everything is through, and treat a call that
// moves nothing as the end, so a stream that stalls cannot hold the
// caller forever. For the host's main thread only: reading allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zor {

// Moves up to `size` bytes; returns how many moved, 0 at the end of an input
// stream, or a negative number on error.
using StreamTransfer = int64_t (*)(void* context, uint8_t* bytes, uint64_t size);

// The most bytes a state read accepts. A chunk of the framework is a few
// hundred bytes; anything near this is not a state of ours, and refusing it
// keeps a hostile stream from exhausting memory.
constexpr size_t kMaxStateStreamBytes = size_t{1} << 24;

// Writes every byte of `bytes`. False when the stream reports an error, or
// takes nothing, or claims to take more than it was offered.
bool writeWholeStream(StreamTransfer write, void* context, const uint8_t* bytes, size_t size);

// Reads until the stream ends into `out` (replacing its contents). False on
// a stream error, an impossible answer, or more than `limit` bytes.
bool readWholeStream(StreamTransfer read, void* context, std::vector<uint8_t>& out,
                     size_t limit = kMaxStateStreamBytes);

}  // namespace zor
