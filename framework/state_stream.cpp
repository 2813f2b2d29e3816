#include "framework/state_stream.h"

namespace zor {

bool writeWholeStream(StreamTransfer write, void* context, const uint8_t* bytes, size_t size) {
    if (write == nullptr) return false;
    size_t done = 0;
    while (done < size) {
        const uint64_t left = size - done;
        // The cast is safe: the bytes come from our own buffer.
        const int64_t moved = write(context, const_cast<uint8_t*>(bytes + done), left);
        // Nothing taken is treated as a refusal: asking again would loop.
        if (moved <= 0 || static_cast<uint64_t>(moved) > left) return false;
        done += static_cast<size_t>(moved);
    }
    return true;
}

bool readWholeStream(StreamTransfer read, void* context, std::vector<uint8_t>& out, size_t limit) {
    out.clear();
    if (read == nullptr) return false;
    // Read in pieces into the vector's own tail, so no byte is copied twice.
    constexpr size_t kPiece = 4096;
    for (;;) {
        const size_t used = out.size();
        if (used > limit) return false;
        out.resize(used + kPiece);
        const int64_t moved = read(context, out.data() + used, kPiece);
        if (moved < 0 || static_cast<uint64_t>(moved) > kPiece) {
            out.clear();
            return false;
        }
        out.resize(used + static_cast<size_t>(moved));
        if (moved == 0) return out.size() <= limit;
    }
}

}  // namespace zor
