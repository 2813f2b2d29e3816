// Parameter descriptors: identity, range, and the mappings between the
// host's normalised value (0..1) and the plain value the plug-in reasons in.
//
// Descriptors are immutable once registered, so any thread may call the
// mappings. toPlain, toNormalized and choiceIndex allocate nothing and are
// used on the audio thread once per block; formatValue builds a string and
// is for the host's request thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zor {

enum class ParameterKind : int32_t {
    Continuous = 0,
    Integer = 1,
    Toggle = 2,
    Choice = 3,
};

struct ParameterInfo {
    ParameterKind kind = ParameterKind::Continuous;
    std::string id;    // key in the state chunk
    std::string name;  // shown by the host
    std::string unit;  // "s", "ms", "dB", "%" or empty
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;         // power-law exponent of a Continuous parameter; 1 is linear
    bool logarithmic = false;  // geometric mapping when both bounds are above 0
    int32_t precision = 2;     // decimals of the default text of a Continuous parameter
    bool automatable = true;
    // A value the plug-in writes itself (a meter): hosts read it and never
    // set it; an interface with output controls shows it as one.
    bool writtenByPlugin = false;
    std::vector<std::string> choices;

    float toPlain(float normalized) const;
    // Always within 0..1 for finite input; a NaN plain value gives NaN, which
    // the registry refuses to store.
    float toNormalized(float plain) const;
    std::string formatValue(float plain) const;
};

// Position of a stepped parameter read straight from its normalised value:
// clamp(trunc(fma(normalized, n, 0.0001)), 0, n - 1). NaN gives 0.
int32_t choiceIndex(float normalized, int32_t n);

// A complete Choice descriptor; takes over the texts (the caller's list is left empty).
ParameterInfo makeChoiceParameter(std::string id, std::string name,
                                  std::vector<std::string>& choices, int32_t defaultIndex);

}  // namespace zor
