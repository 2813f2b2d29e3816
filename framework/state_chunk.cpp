// The state chunk: every parameter under its identifier with its plain and
// normalised value, then a block of plug-in specific bytes.
//
//   "ZORP" | version u32 | entryCount u32 | entries | extraLength u32 | extra
//   entry: idLength u8 | id bytes | plain f32 | normalised f32 (version >= 2)
//
// Multi-byte fields are little-endian and assembled byte by byte, so the
// block is identical on every target. The reader trusts no length in the
// block: every check compares a needed byte count with what is left, which
// cannot wrap whatever the block claims.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/plugin.h"

namespace zor {
namespace {

constexpr uint8_t kMagic[4] = {'Z', 'O', 'R', 'P'};
constexpr uint32_t kWrittenVersion = 2;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kMaxIdBytes = 255;
// Below this version the entries carry no normalised value.
constexpr uint32_t kFirstVersionWithNormalized = 2;

// Byte by byte on purpose: the layout must not depend on the machine, and
// it keeps GCC's range analysis of vector::insert out of the way.
void appendBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) out.push_back(bytes[i]);
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 24));
}

void appendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

uint32_t readU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

float readF32(const uint8_t* bytes) {
    const uint32_t bits = readU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

const std::vector<uint8_t>& Plugin::saveState() {
    // clear() keeps the capacity, so a repeated save reuses the storage.
    stateBuffer.clear();
    appendBytes(stateBuffer, kMagic, sizeof kMagic);
    appendU32(stateBuffer, kWrittenVersion);
    appendU32(stateBuffer, static_cast<uint32_t>(parameters.size()));
    for (size_t i = 0; i < parameters.size(); ++i) {
        // One read of the cell, so plain and normalised belong together even
        // while another thread writes it.
        const float normalized = values[i]->load(std::memory_order_relaxed);
        const std::string& id = parameters[i].id;
        const size_t idLength = id.size() < kMaxIdBytes ? id.size() : kMaxIdBytes;
        stateBuffer.push_back(static_cast<uint8_t>(idLength));
        appendBytes(stateBuffer, reinterpret_cast<const uint8_t*>(id.data()), idLength);
        appendF32(stateBuffer, parameters[i].toPlain(normalized));
        appendF32(stateBuffer, normalized);
    }
    std::vector<uint8_t> extra;
    writeExtraState(extra);
    // A length field of 32 bits cannot describe more; never write a length
    // that disagrees with the bytes that follow it.
    const auto extraLength =
        static_cast<uint32_t>(std::min<uint64_t>(extra.size(), uint64_t{UINT32_MAX}));
    appendU32(stateBuffer, extraLength);
    appendBytes(stateBuffer, extra.data(), extraLength);
    return stateBuffer;
}

bool Plugin::loadState(const void* data, size_t size) {
    if (data == nullptr || size < kHeaderBytes) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, 4) != 0) return false;

    const uint32_t version = readU32(bytes + 4);
    const uint32_t entryCount = readU32(bytes + 8);
    const bool hasNormalized = version >= kFirstVersionWithNormalized;
    const size_t valueBytes = hasNormalized ? 8 : 4;

    // Invariant: pos <= size, so size - pos never wraps.
    size_t pos = kHeaderBytes;
    for (uint32_t entry = 0; entry < entryCount; ++entry) {
        if (pos >= size) return false;
        const size_t idLength = bytes[pos];
        const size_t entryBytes = 1 + idLength + valueBytes;
        if (entryBytes > size - pos) return false;
        const uint8_t* id = bytes + pos + 1;
        const uint8_t* valueBytesAt = id + idLength;
        pos += entryBytes;

        const float plain = readF32(valueBytesAt);
        int32_t index = -1;
        for (size_t i = 0; i < parameters.size(); ++i) {
            const std::string& candidate = parameters[i].id;
            if (candidate.size() == idLength && std::memcmp(candidate.data(), id, idLength) == 0) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
        if (index < 0) continue;

        const ParameterInfo& info = parameters[static_cast<size_t>(index)];
        // The normalised value restores the exact position, but only while the
        // plain value still agrees with it; otherwise the plain value wins
        // (the parameter's range or mapping may have changed since the save).
        // A NaN fails every comparison here and falls through to the plain
        // value; a NaN plain value then gives no position and the entry
        // leaves its parameter unchanged.
        float normalized = info.toNormalized(plain);
        if (hasNormalized) {
            const float stored = readF32(valueBytesAt + 4);
            if (stored >= 0.0f && stored <= 1.0f &&
                std::fabs(info.toPlain(stored) - plain) <= (std::fabs(plain) + 1.0f) * 0.0001f) {
                normalized = stored;
            }
        }
        storeNormalized(index, normalized);
    }

    if (size - pos >= 4) {
        const uint32_t extraLength = readU32(bytes + pos);
        if (extraLength != 0 && extraLength <= size - pos - 4) {
            readExtraState(bytes + pos + 4, extraLength);
        }
    }
    // After every cell write: the audio thread's reset must see all of them.
    resetPending.store(true, std::memory_order_release);
    return true;
}

}  // namespace zor
