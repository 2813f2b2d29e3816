// Texts between the plug-in's UTF-8 and the interface's fixed UTF-16 fields.
#pragma once

#include <cstddef>
#include <string>

#include "vst3/vst3_abi.h"

namespace vst3text {

// Writes `text` into a field of `capacity` UTF-16 units, always terminated;
// what does not fit is cut at a character boundary.
void toField(const std::string& text, vst3::char16* field, size_t capacity);

// The same into a fixed 8-bit field (names in the factory's class tables).
void toField8(const char* text, char* field, size_t capacity);

// A host's zero-terminated UTF-16 text as UTF-8, read up to `maxUnits` units;
// unpaired surrogates become U+FFFD.
std::string fromUtf16(const vst3::char16* text, size_t maxUnits);

}  // namespace vst3text
