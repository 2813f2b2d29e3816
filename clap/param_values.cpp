/*
 * Converts parameter values between the framework's normalised form and the numbers a CLAP host
 * sees, and gives the host each parameter's range and default. The range functions also set the
 * limits fromClapValue clamps stepped values to, so what is advertised and what is accepted agree.
 */
#include "clap/param_values.h"

#include <cmath>

namespace zor {
namespace clapformat {
namespace {

// Meant for choices and toggles only; a toggle has two positions whatever its choices list holds.
int32_t positionCount(const ParameterInfo& info) {
    return info.kind == ParameterKind::Toggle ? 2 : static_cast<int32_t>(info.choices.size());
}

}  // namespace

bool isStepped(const ParameterInfo& info) {
    return info.kind != ParameterKind::Continuous;
}

double minimumValue(const ParameterInfo& info) {
    // The limits may be stored in either order: 10 and -10 still give a minimum of -10.
    if (info.kind == ParameterKind::Integer) return std::fmin(info.minValue, info.maxValue);
    return 0.0;
}

double maximumValue(const ParameterInfo& info) {
    switch (info.kind) {
        case ParameterKind::Integer:
            return std::fmax(info.minValue, info.maxValue);
        case ParameterKind::Choice:
        case ParameterKind::Toggle: {
            const int32_t count = positionCount(info);
            // An empty choices list gives the range 0..0, not a maximum of -1.
            return count > 1 ? count - 1 : 0;
        }
        case ParameterKind::Continuous:
        default:
            return 1.0;
    }
}

double defaultValue(const ParameterInfo& info) {
    float normalized = info.toNormalized(info.defaultValue);
    // Written as a negated test so that NaN, which fails every comparison, becomes 0 as well.
    if (!(normalized >= 0.0f)) normalized = 0.0f;
    return toClapValue(info, normalized);
}

double toClapValue(const ParameterInfo& info, float normalized) {
    switch (info.kind) {
        case ParameterKind::Integer:
            return info.toPlain(normalized);
        case ParameterKind::Choice:
        case ParameterKind::Toggle:
            return choiceIndex(normalized, positionCount(info));
        case ParameterKind::Continuous:
        default:
            return normalized;
    }
}

float fromClapValue(const ParameterInfo& info, double value) {
    // Must come first: fmin and fmax drop a NaN in favour of their other argument, which would
    // turn it into an ordinary value.
    if (std::isnan(value)) return static_cast<float>(value);
    if (!isStepped(info)) {
        // Clamped before narrowing: a double beyond the float range must
        // not become an undefined conversion.
        return static_cast<float>(std::fmin(std::fmax(value, -1.0), 2.0));
    }
    // Rounds before clamping: with five choices, 2.5 gives 3, and 7.2 gives 7, then 4.
    const double position =
        std::fmin(std::fmax(std::floor(value + 0.5), minimumValue(info)), maximumValue(info));
    return info.toNormalized(static_cast<float>(position));
}

}  // namespace clapformat
}  // namespace zor
