// How a parameter's value reads on CLAP's side.
//
// Continuous parameters travel as the normalised value 0..1 the framework
// stores, so a value a host sends reaches the value cell unchanged and the
// samples are those of a VST 2 host sending the same number; the display
// text gives the plain value. Stepped kinds (choices, switches, integers)
// travel as their position, a whole number from 0 (integers: their plain
// value), which is what CLAP hosts step through; the position is the one
// the signal path reads from the cell.
#pragma once

#include "framework/parameter_info.h"

namespace zor {
namespace clapformat {

bool isStepped(const ParameterInfo& info);
double minimumValue(const ParameterInfo& info);
double maximumValue(const ParameterInfo& info);
double defaultValue(const ParameterInfo& info);

// The CLAP value of a stored normalised value.
double toClapValue(const ParameterInfo& info, float normalized);
// The normalised value of a CLAP value: stepped values are rounded to the
// nearest position and clamped to the range; continuous ones are left for
// the registry to clamp. A NaN stays NaN, for the registry to refuse.
float fromClapValue(const ParameterInfo& info, double value);

}  // namespace clapformat
}  // namespace zor
