// Values typed as text: what a host's text field hands to effString2Parameter.
//
// Numbers are read the same way in every locale: a host that switched its
// process to a language with a decimal comma changes neither what "0.8"
// means nor what the plug-in reads from a text it displayed itself, and
// "0,8" is read as 0.8 too. For the request thread only; nothing here
// touches the plug-in's state.
#pragma once

#include "framework/parameter_info.h"

namespace zor {

// Reads a number at the start of `text` the way the C library's strtod does
// in the "C" locale (leading blanks, a sign, decimal or hexadecimal digits,
// an exponent, "inf", "nan"), and also takes a comma between digits as the
// decimal sign. Returns the first character after the number, or `text`
// itself when no number starts there. Text after the number is the caller's.
const char* readNumber(const char* text, double& value);

// A parsed double as f32; magnitudes beyond the float range become
// infinities explicitly (the plain conversion would be undefined).
float toFloat(double value);

// Whether `text`, without blanks around it, is `word` in any letter case.
bool isWord(const char* text, const char* word);

// The plain value a text names for a parameter, by its kind:
// - Choice: a choice text, byte for byte or, failing that, in any letter
//   case and without blanks around it; a number is not read.
// - Toggle: "On" or "Off" in any letter case, or a number (0.5 and above
//   is on), so "1" and "0" work.
// - Continuous and Integer: a number; text after it (a unit, the part of a
//   display text in parentheses) is ignored.
// False when the text names no value, or names a NaN.
bool parseValueText(const ParameterInfo& info, const char* text, float& plain);

}  // namespace zor
