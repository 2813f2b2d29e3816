// A float's bit pattern and back, for tests that compare or build samples
// bit for bit (signed zeros, NaN payloads, exact neighbours).
#pragma once

#include <cstdint>
#include <cstring>

namespace testbits {

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace testbits
