/*
 * Keeps the values behind a set of controls by owning a plug-in instance and using it purely as a
 * parameter store. Reads go straight to that instance, so there is no second copy to fall out of
 * step. The edits that return an optional give back the plain value as the plug-in now holds it,
 * or nothing when refused.
 */
#include "window/control_model.h"

#include <cmath>
#include <iterator>

#include "compressor/plugin_tarncomp.h"

namespace tarnui {

ControlModel::ControlModel() : plugin_(std::make_unique<tarn::PluginTarnComp>()) {}

// Defaulted here, where PluginTarnComp is a complete type, as unique_ptr needs to delete it.
ControlModel::~ControlModel() = default;

int32_t ControlModel::numParameters() const {
    return plugin_->numParameters();
}

// `parameter` must already be in range; methods that take an unchecked index test it before coming
// here.
const zor::ParameterInfo& ControlModel::info(int32_t parameter) const {
    return plugin_->parameters[static_cast<size_t>(parameter)];
}

const std::vector<zor::ParameterInfo>& ControlModel::parameters() const {
    return plugin_->parameters;
}

const zor::Plugin& ControlModel::plugin() const {
    return *plugin_;
}

bool ControlModel::setFromHost(int32_t parameter, float plain) {
    // NaN must stop here: it compares unequal even to itself, so a stored one would report a
    // change every time.
    if (parameter < 0 || parameter >= numParameters() || std::isnan(plain)) return false;
    const float before = plugin_->parameterValue(parameter);
    plugin_->setParameterPlain(parameter, plain);
    return plugin_->parameterValue(parameter) != before;
}

float ControlModel::plain(int32_t parameter) const {
    return plugin_->parameterPlain(parameter);
}

float ControlModel::normalized(int32_t parameter) const {
    return plugin_->parameterValue(parameter);
}

std::string ControlModel::valueText(int32_t parameter) const {
    return plugin_->parameterText(parameter);
}

const std::string& ControlModel::unit(int32_t parameter) const {
    return info(parameter).unit;
}

// Reads the value back instead of returning `plain`, so the caller sees what was really stored.
std::optional<float> ControlModel::store(int32_t parameter, float plain) {
    if (!plugin_->setParameterPlain(parameter, plain)) return std::nullopt;
    return plugin_->parameterPlain(parameter);
}

std::optional<float> ControlModel::setNormalized(int32_t parameter, float normalized) {
    if (parameter < 0 || parameter >= numParameters() ||
        !plugin_->storeNormalized(parameter, normalized)) {
        return std::nullopt;
    }
    return plugin_->parameterPlain(parameter);
}

std::optional<float> ControlModel::setText(int32_t parameter, const char* text) {
    if (!plugin_->setParameterText(parameter, text)) return std::nullopt;
    return plugin_->parameterPlain(parameter);
}

std::optional<float> ControlModel::setDefault(int32_t parameter) {
    if (parameter < 0 || parameter >= numParameters()) return std::nullopt;
    return store(parameter, info(parameter).defaultValue);
}

// Returns 0 for a continuous parameter, which makes step and select refuse it.
int32_t ControlModel::positions(int32_t parameter) const {
    const zor::ParameterInfo& parameterInfo = info(parameter);
    if (parameterInfo.kind == zor::ParameterKind::Toggle) return 2;
    if (parameterInfo.kind == zor::ParameterKind::Choice) {
        return static_cast<int32_t>(parameterInfo.choices.size());
    }
    return 0;
}

int32_t ControlModel::position(int32_t parameter) const {
    const int32_t count = positions(parameter);
    return count > 0 ? zor::choiceIndex(normalized(parameter), count) : 0;
}

std::optional<float> ControlModel::step(int32_t parameter, int32_t direction) {
    if (parameter < 0 || parameter >= numParameters()) return std::nullopt;
    const int32_t count = positions(parameter);
    if (count < 1) return std::nullopt;
    // Wraps both ways. C++ remainders keep the sign, hence the added `count`: from position 0 of
    // 3, direction -1 gives (-1 + 3) % 3 = 2.
    const int32_t next = ((position(parameter) + direction) % count + count) % count;
    return select(parameter, next);
}

std::optional<float> ControlModel::select(int32_t parameter, int32_t index) {
    if (parameter < 0 || parameter >= numParameters()) return std::nullopt;
    if (index < 0 || index >= positions(parameter)) return std::nullopt;
    // For toggles and choices the plain value is the position itself.
    return store(parameter, static_cast<float>(index));
}

// Element p belongs to parameter p, in the plug-in's own order.
std::vector<float> ControlModel::plainValues() const {
    std::vector<float> values;
    for (int32_t p = 0; p < numParameters(); ++p) values.push_back(plain(p));
    return values;
}

}  // namespace tarnui
