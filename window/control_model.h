// ControlModel: the window's copy of TarnComp's controls, and the bridge
// between the plain values a host reports for each parameter and the texts
// the plug-in shows and reads.
//
// It keeps a PluginTarnComp object that never processes audio; its value
// cells mirror the host's values, so the display texts come from the
// plug-in's own formatParameter and typed texts are read by its own text
// entry, exactly as a host's parameter list would show and read them. It
// speaks in parameter indices only: each format's glue maps its own ports
// or identifiers onto them.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/parameter_info.h"

namespace tarn {
class PluginTarnComp;
}
namespace zor {
class Plugin;
}

namespace tarnui {

class ControlModel {
public:
    ControlModel();
    ~ControlModel();
    ControlModel(const ControlModel&) = delete;
    ControlModel& operator=(const ControlModel&) = delete;

    int32_t numParameters() const;
    const zor::ParameterInfo& info(int32_t parameter) const;
    const std::vector<zor::ParameterInfo>& parameters() const;
    // The plug-in object whose texts are shown, for a format's glue to
    // describe the parameters (its ports, for one).
    const zor::Plugin& plugin() const;

    // A plain value the host reports for a parameter. Returns whether
    // anything shown changed; unknown parameters and NaN change nothing.
    bool setFromHost(int32_t parameter, float plain);

    float plain(int32_t parameter) const;
    float normalized(int32_t parameter) const;
    // The plug-in's display text of the current value, and its unit.
    std::string valueText(int32_t parameter) const;
    const std::string& unit(int32_t parameter) const;

    // Edits made in the window. Each stores the value as the plug-in would
    // (clamped, NaN refused) and gives the plain value to write to the
    // parameter's port; nothing when nothing was stored.
    std::optional<float> setNormalized(int32_t parameter, float normalized);
    std::optional<float> setText(int32_t parameter, const char* text);
    std::optional<float> setDefault(int32_t parameter);
    // Stepped parameters: the next (+1) or previous (-1) position, wrapping.
    std::optional<float> step(int32_t parameter, int32_t direction);
    // A stepped parameter's position `index` (0 .. positions - 1).
    std::optional<float> select(int32_t parameter, int32_t index);
    // A stepped parameter's position and number of positions.
    int32_t position(int32_t parameter) const;
    int32_t positions(int32_t parameter) const;

    // Every parameter's plain value, in index order; what the curve is made of.
    std::vector<float> plainValues() const;

private:
    std::optional<float> store(int32_t parameter, float plain);

    std::unique_ptr<tarn::PluginTarnComp> plugin_;
};

}  // namespace tarnui
