/*
 * Converts text between zero-terminated UTF-8 and UTF-16, and copies UTF-8 into fixed 8-bit
 * fields. Toward UTF-16, each code point is decoded and stored as one or two units; the other way,
 * surrogate pairs are joined before they are encoded as UTF-8. The calls share no state. Both
 * field writers return at once on a null field or zero capacity, as not even the terminator would
 * fit.
 */
#include "vst3/text16.h"

#include <cstdint>

namespace vst3text {
namespace {

// Decodes one UTF-8 sequence at `s` (not at its end); malformed input gives
// U+FFFD and moves on by one byte, so a bad text cannot stall the loop.
char32_t decode(const unsigned char*& s) {
    const unsigned char lead = *s++;
    if (lead < 0x80) return lead;
    int more = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        code = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    // Tests every continuation byte before consuming one, so a failure leaves `s` just past the
    // lead. The terminating zero fails the test too, so a sequence cut off by the end of the text
    // is not read beyond it.
    for (int i = 0; i < more; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0xFFFD;
    }
    for (int i = 0; i < more; ++i) code = (code << 6) | (*s++ & 0x3F);
    // Four-byte forms can exceed Unicode's range: F4 90 80 80 decodes to 0x110000.
    return code > 0x10FFFF ? 0xFFFD : code;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

void toField(const std::string& text, vst3::char16* field, size_t capacity) {
    if (field == nullptr || capacity == 0) return;
    size_t used = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*s != 0) {
        const char32_t code = decode(s);
        const size_t units = code >= 0x10000 ? 2 : 1;
        // Keeps one unit for the terminator and a pair whole: with capacity 4 and 2 used, a pair
        // is refused because 2 + 2 leaves no room for the zero.
        if (used + units >= capacity) break;
        if (units == 2) {
            field[used++] = static_cast<vst3::char16>(0xD800 + ((code - 0x10000) >> 10));
            field[used++] = static_cast<vst3::char16>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            field[used++] = static_cast<vst3::char16>(code);
        }
    }
    field[used] = 0;
}

void toField8(const char* text, char* field, size_t capacity) {
    if (field == nullptr || capacity == 0) return;
    size_t used = 0;
    while (text != nullptr && text[used] != '\0' && used + 1 < capacity) {
        field[used] = text[used];
        ++used;
    }
    // Never leave half a UTF-8 sequence at the end.
    if (text != nullptr && text[used] != '\0') {
        while (used > 0 && (static_cast<unsigned char>(field[used - 1]) & 0xC0) == 0x80) --used;
        // With capacity 3, the bytes 61 C3 A9 are cut after C3; that lead is dropped here and "a"
        // remains.
        if (used > 0 && (static_cast<unsigned char>(field[used - 1]) & 0xC0) == 0xC0) --used;
    }
    field[used] = '\0';
}

std::string fromUtf16(const vst3::char16* text, size_t maxUnits) {
    std::string out;
    if (text == nullptr) return out;
    for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        const char32_t unit = text[i];
        // D83D DE00 joins to 0x10000 + 0xF400 + 0x200 = U+1F600. A pair split by `maxUnits` counts
        // as unpaired.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace vst3text
