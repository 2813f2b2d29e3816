#include "framework/parameter_info.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zor {
namespace {

// A NaN counts as 0 so that every mapping stays defined for any input; the
// registry never stores a NaN, so this only matters to direct callers.
float clampUnit(float value) {
    if (!(value >= 0.0f)) return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// Nearest whole number, halves away from zero (lroundf's rule), with the
// values that have no int32 representation pinned to the nearest end.
int32_t roundToInt(float value) {
    if (std::isnan(value)) return 0;
    const float rounded = std::roundf(value);
    if (rounded <= static_cast<float>(INT32_MIN)) return INT32_MIN;
    if (rounded >= static_cast<float>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

bool geometric(const ParameterInfo& info) {
    return info.logarithmic && info.minValue > 0.0f && info.maxValue > 0.0f;
}

// Drops the minus sign of a text that shows zero ("-0.0", "-0"), so a value
// that rounds to zero never reads as negative zero.
void dropNegativeZeroSign(std::string& text) {
    if (text.size() < 2 || text[0] != '-') return;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '0' && text[i] != '.') return;
    }
    text.erase(0, 1);
}

}  // namespace

float ParameterInfo::toPlain(float normalized) const {
    const float n = clampUnit(normalized);
    switch (kind) {
        case ParameterKind::Integer:
            return std::roundf(std::fma(n, maxValue - minValue, minValue));
        case ParameterKind::Choice: {
            const int32_t count = static_cast<int32_t>(choices.size());
            if (count < 2) return 0.0f;
            const long last = count - 1;
            const long r = std::lroundf(n * static_cast<float>(last));
            if (r < 0) return 0.0f;
            return static_cast<float>(r > last ? last : r);
        }
        case ParameterKind::Toggle:
            return n >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Continuous:
        default:
            break;
    }
    if (geometric(*this)) return minValue * std::pow(maxValue / minValue, n);
    if (skew == 1.0f) return std::fma(n, maxValue - minValue, minValue);
    return std::fma(maxValue - minValue, std::pow(n, 1.0f / skew), minValue);
}

float ParameterInfo::toNormalized(float plain) const {
    // A NaN has no position; it is passed on so the registry can refuse it
    // instead of storing some arbitrary value.
    if (std::isnan(plain)) return plain;
    switch (kind) {
        case ParameterKind::Choice: {
            const size_t count = choices.size();
            if (count < 2) return 0.0f;
            return clampUnit(plain / static_cast<float>(count - 1));
        }
        case ParameterKind::Toggle:
            return plain >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Integer:
        case ParameterKind::Continuous:
        default:
            break;
    }
    if (maxValue == minValue) return 0.0f;
    const float low = minValue < maxValue ? minValue : maxValue;
    const float high = minValue < maxValue ? maxValue : minValue;
    const float x = plain < low ? low : (plain > high ? high : plain);
    const float base = (x - minValue) / (maxValue - minValue);
    if (kind == ParameterKind::Integer) return clampUnit(base);
    if (geometric(*this)) return clampUnit(std::log(x / minValue) / std::log(maxValue / minValue));
    if (skew == 1.0f) return clampUnit(base);
    return clampUnit(std::pow(base, skew));
}

std::string ParameterInfo::formatValue(float plain) const {
    char buffer[64];
    switch (kind) {
        case ParameterKind::Integer:
            std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(roundToInt(plain)));
            return buffer;
        case ParameterKind::Choice: {
            if (choices.empty()) return std::string();
            const int32_t last = static_cast<int32_t>(choices.size()) - 1;
            int32_t i = roundToInt(plain);
            i = i < 0 ? 0 : (i > last ? last : i);
            return choices[static_cast<size_t>(i)];
        }
        case ParameterKind::Toggle:
            return plain >= 0.5f ? "On" : "Off";
        case ParameterKind::Continuous:
        default:
            break;
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision),
                  static_cast<double>(plain));
    std::string text(buffer);
    dropNegativeZeroSign(text);
    return text;
}

int32_t choiceIndex(float normalized, int32_t n) {
    if (n < 1) return 0;
    const float position = std::fma(normalized, static_cast<float>(n), 0.0001f);
    // Compared as floats first: NaN, infinities and huge values must never
    // reach the integer conversion.
    if (!(position >= 1.0f)) return 0;
    if (position >= static_cast<float>(n)) return n - 1;
    return static_cast<int32_t>(position);
}

ParameterInfo makeChoiceParameter(std::string id, std::string name,
                                  std::vector<std::string>& choices, int32_t defaultIndex) {
    ParameterInfo info;
    info.kind = ParameterKind::Choice;
    info.id = std::move(id);
    info.name = std::move(name);
    info.choices = std::move(choices);
    choices.clear();
    info.minValue = 0.0f;
    info.maxValue = info.choices.empty() ? 0.0f : static_cast<float>(info.choices.size() - 1);
    info.defaultValue = static_cast<float>(defaultIndex);
    return info;
}

}  // namespace zor
