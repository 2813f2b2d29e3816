#include "vst3/stream_io.h"

#include <algorithm>

#include "framework/state_stream.h"

namespace vst3io {
namespace {

// One call of the stream, as the whole-stream loops expect it: the bytes
// moved, 0 at the end, negative on an error or an impossible count.
int64_t readPiece(void* context, uint8_t* bytes, uint64_t size) {
    auto* stream = static_cast<vst3::IBStream*>(context);
    const int32_t ask = static_cast<int32_t>(std::min<uint64_t>(size, uint64_t{1} << 30));
    int32_t got = 0;
    const vst3::tresult result = stream->read(bytes, ask, &got);
    if (got < 0 || got > ask) return -1;
    // Some streams answer kResultFalse at their end, with or without a last
    // piece; anything else that is not kResultOk is a failure.
    if (result != vst3::kResultOk && result != vst3::kResultFalse) return -1;
    return got;
}

int64_t writePiece(void* context, uint8_t* bytes, uint64_t size) {
    auto* stream = static_cast<vst3::IBStream*>(context);
    const int32_t ask = static_cast<int32_t>(std::min<uint64_t>(size, uint64_t{1} << 30));
    int32_t wrote = 0;
    if (stream->write(bytes, ask, &wrote) != vst3::kResultOk) return -1;
    return wrote;
}

}  // namespace

bool readAll(vst3::IBStream& stream, std::vector<uint8_t>& out, size_t limit) {
    return zor::readWholeStream(readPiece, &stream, out, limit);
}

bool writeAll(vst3::IBStream& stream, const uint8_t* data, size_t size) {
    return zor::writeWholeStream(writePiece, &stream, data, size);
}

}  // namespace vst3io
