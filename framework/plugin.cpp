/*
 * Gives the optional plug-in operations defaults that do nothing, and reads parameter values. The
 * plain value is computed from the normalised cell on each call, so there is no second copy to
 * keep in step.
 */
#include "framework/plugin.h"

namespace zor {

Plugin::Plugin() = default;

// The members release the cells, descriptors, programs and the state buffer.
Plugin::~Plugin() = default;

// Base behaviours: a plug-in overrides only what it needs.
void Plugin::prepare(double, int32_t) {}
void Plugin::reset() {}
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::writeExtraState(std::vector<uint8_t>&) {}
void Plugin::readExtraState(const uint8_t*, uint32_t) {}
// False makes parameterText and valueText fall back to the descriptor's formatValue.
bool Plugin::formatParameter(int32_t, std::string&, float) {
    return false;
}
bool Plugin::parseParameter(int32_t, const char*, float&) {
    return false;
}

float Plugin::parameterValue(int32_t index) const {
    if (index < 0 || index >= numParameters()) return 0.0f;
    // Relaxed suffices for one cell; resetPending orders a whole program's writes.
    return values[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
}

float Plugin::parameterPlain(int32_t index) const {
    if (index < 0 || index >= numParameters()) return 0.0f;
    return parameters[static_cast<size_t>(index)].toPlain(parameterValue(index));
}

void Plugin::automateParameter(int32_t index) {
    if (hostCallback == nullptr || effect == nullptr) return;
    if (index < 0 || index >= numParameters()) return;
    hostCallback(effect, vst2::audioMasterAutomate, index, 0, nullptr, parameterValue(index));
}

}  // namespace zor
