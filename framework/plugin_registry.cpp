// The parameter and program registry of zor::Plugin: registration at
// construction, and the writers that replace values while the plug-in runs.
// Every writer goes through storeNormalized, so the clamp, the store and the
// notification happen the same way whoever writes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "framework/plugin.h"
#include "framework/value_text.h"

namespace zor {

int32_t Plugin::addParameter(const ParameterInfo& info) {
    parameters.push_back(info);
    // A descriptor whose default has no position (NaN) starts at 0 rather
    // than breaking the rule that cells hold values within 0..1.
    float initial = info.toNormalized(info.defaultValue);
    if (!(initial > 0.0f)) initial = 0.0f;
    if (initial > 1.0f) initial = 1.0f;
    values.push_back(std::make_unique<ValueCell>(initial));
    // Registration is not a change: no notification, no reset.
    return numParameters() - 1;
}

void Plugin::addProgram(std::string name, std::vector<float> plainValues) {
    programs.push_back(FactoryProgram{std::move(name), std::move(plainValues)});
}

bool Plugin::storeNormalized(int32_t index, float normalized) {
    if (index < 0 || index >= numParameters()) return false;
    if (std::isnan(normalized)) return false;
    // "<= 0" also turns a negative zero into +0, so no cell shows a sign bit.
    const float stored = normalized <= 0.0f ? 0.0f : (normalized > 1.0f ? 1.0f : normalized);
    values[static_cast<size_t>(index)]->store(stored, std::memory_order_relaxed);
    parameterChanged(index, parameters[static_cast<size_t>(index)].toPlain(stored));
    return true;
}

void Plugin::setProgram(int32_t index) {
    if (index < 0 || index >= numPrograms()) return;
    currentProgram = index;
    const std::vector<float>& plainValues = programs[static_cast<size_t>(index)].plainValues;
    const size_t count = std::min(parameters.size(), plainValues.size());
    for (size_t i = 0; i < count; ++i) {
        storeNormalized(static_cast<int32_t>(i), parameters[i].toNormalized(plainValues[i]));
    }
    // Orders every cell write above before the audio thread's reset sees the flag.
    resetPending.store(true, std::memory_order_release);
}

bool Plugin::setParameterPlain(int32_t index, float plain) {
    if (index < 0 || index >= numParameters()) return false;
    return storeNormalized(index, parameters[static_cast<size_t>(index)].toNormalized(plain));
}

std::string Plugin::parameterText(int32_t index) {
    if (index < 0 || index >= numParameters()) return std::string();
    const float plain = parameterPlain(index);
    std::string text;
    if (formatParameter(index, text, plain)) return text;
    return parameters[static_cast<size_t>(index)].formatValue(plain);
}

// True when `typed` is `shown`, alone or followed by the unit the host
// appends (after blanks).
static bool isShownText(const char* typed, const std::string& shown, const std::string& unit) {
    if (shown.empty() || std::strncmp(typed, shown.c_str(), shown.size()) != 0) return false;
    const char* rest = typed + shown.size();
    if (*rest == '\0') return true;
    while (*rest == ' ' || *rest == '\t') ++rest;
    return !unit.empty() && unit == rest;
}

// Reads a text the parameter does not show right now into a plain value.
static bool parseTypedText(Plugin& plugin, int32_t index, const char* text, float& plain) {
    return plugin.parseParameter(index, text, plain) ||
           parseValueText(plugin.parameters[static_cast<size_t>(index)], text, plain);
}

bool Plugin::setParameterText(int32_t index, const char* text) {
    if (text == nullptr || index < 0 || index >= numParameters()) return false;
    // Confirming the text a parameter shows, unchanged, keeps its value
    // bit for bit: reading the text back could name a neighbouring value
    // that shows the same text.
    if (isShownText(text, parameterText(index), parameters[static_cast<size_t>(index)].unit)) {
        return true;
    }
    float plain = 0.0f;
    if (!parseTypedText(*this, index, text, plain)) return false;
    // A NaN is refused by the store.
    return setParameterPlain(index, plain);
}

bool Plugin::textToNormalized(int32_t index, const char* text, float& normalized) {
    if (text == nullptr || index < 0 || index >= numParameters()) return false;
    if (isShownText(text, parameterText(index), parameters[static_cast<size_t>(index)].unit)) {
        normalized = parameterValue(index);
        return true;
    }
    float plain = 0.0f;
    if (!parseTypedText(*this, index, text, plain)) return false;
    const float position = parameters[static_cast<size_t>(index)].toNormalized(plain);
    if (std::isnan(position)) return false;
    normalized = position;
    return true;
}

std::string Plugin::valueText(int32_t index, float normalized) {
    if (index < 0 || index >= numParameters()) return std::string();
    if (normalized == parameterValue(index)) return parameterText(index);
    const ParameterInfo& info = parameters[static_cast<size_t>(index)];
    const float plain = info.toPlain(normalized);
    if (info.kind == ParameterKind::Choice || info.kind == ParameterKind::Toggle) {
        return info.formatValue(plain);
    }
    std::string text;
    if (formatParameter(index, text, plain)) return text;
    return info.formatValue(plain);
}

}  // namespace zor
