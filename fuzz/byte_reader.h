// Turns a fuzzer's input bytes into the values a host would send: small
// integers, floats drawn mostly from the awkward ones (NaN, infinities,
// denormals, huge magnitudes, signed zeros) and short texts. Once the bytes
// run out every read answers 0 or the empty text, so any input is a
// complete, deterministic run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace fuzzing {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return offset_ >= size_; }

    uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

    uint32_t word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return value;
    }

    // A whole number from `low` to `high`, both included.
    int32_t between(int32_t low, int32_t high) {
        const uint32_t span = static_cast<uint32_t>(high - low) + 1u;
        const uint32_t raw = span <= 256u ? byte() : word();
        return low + static_cast<int32_t>(raw % span);
    }

    float anyBits() {
        const uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Mostly ordinary values, often the ones that break arithmetic.
    float awkwardFloat() {
        switch (byte() % 12) {
            case 0:
                return std::numeric_limits<float>::quiet_NaN();
            case 1:
                return std::numeric_limits<float>::infinity();
            case 2:
                return -std::numeric_limits<float>::infinity();
            case 3:
                return std::numeric_limits<float>::denorm_min();
            case 4:
                return -1.0e-40f;
            case 5:
                return std::numeric_limits<float>::max();
            case 6:
                return -0.0f;
            case 7:
                return 1.0f;
            case 8:
                return 0.0f;
            case 9:
                return static_cast<float>(byte()) / 255.0f;
            case 10:
                return static_cast<float>(static_cast<int8_t>(byte())) * 1.0e6f;
            default:
                return anyBits();
        }
    }

    // Up to `maxLength` bytes as a text; a zero byte ends it early, as it
    // would for the plug-in.
    std::string text(size_t maxLength) {
        const size_t length = static_cast<size_t>(byte()) % (maxLength + 1);
        std::string result;
        for (size_t i = 0; i < length && !empty(); ++i) result.push_back(static_cast<char>(byte()));
        return result;
    }

    // Everything that is left, as a text.
    std::string rest() {
        std::string result(reinterpret_cast<const char*>(data_ + offset_), size_ - offset_);
        offset_ = size_;
        return result;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace fuzzing
