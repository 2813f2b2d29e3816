#include "vst3/stream_io.h"

#include <algorithm>

namespace vst3io {
namespace {

constexpr int32_t kPieceBytes = 4096;

}  // namespace

bool readAll(vst3::IBStream& stream, std::vector<uint8_t>& out, size_t limit) {
    uint8_t piece[kPieceBytes];
    for (;;) {
        int32_t got = 0;
        const vst3::tresult result = stream.read(piece, kPieceBytes, &got);
        // A negative or oversized count is the stream's lie, not data.
        if (got < 0 || got > kPieceBytes) return false;
        if (out.size() + static_cast<size_t>(got) > limit) return false;
        out.insert(out.end(), piece, piece + got);
        // Some streams answer kResultFalse at their end, with or without a
        // last piece; anything else that is not kResultOk is a failure.
        if (result != vst3::kResultOk && result != vst3::kResultFalse) return false;
        if (got == 0) return true;
    }
}

bool writeAll(vst3::IBStream& stream, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const int32_t ask = static_cast<int32_t>(std::min<size_t>(size - done, size_t{1} << 30));
        int32_t wrote = 0;
        // The interface takes a non-const buffer although it only reads it.
        const vst3::tresult result = stream.write(const_cast<uint8_t*>(data + done), ask, &wrote);
        if (result != vst3::kResultOk || wrote <= 0 || wrote > ask) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace vst3io
