// Where everything sits in TarnComp's window. All positions are made in one
// place, for a design size in logical units; a window of any size shows that
// design scaled evenly and centred, so a resize is one call of layoutFor and
// the drawing stays sharp at any size (cairo draws the vectors at the
// device's resolution).
//
// Pure arithmetic: no X11, no cairo. UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/parameter_info.h"

namespace tarnui {

constexpr double kDesignWidth = 800.0;
constexpr double kDesignHeight = 300.0;

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool contains(double px, double py) const {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    double centreX() const { return x + w / 2.0; }
    double centreY() const { return y + h / 2.0; }
};

enum class WidgetKind { Knob, Switch, Choice };

// One control: its cell, the name above, the widget, and the value text
// under it (which also opens text entry when clicked).
struct ControlSlot {
    int32_t parameter = -1;
    WidgetKind kind = WidgetKind::Knob;
    Rect cell;
    Rect name;
    Rect widget;
    Rect value;
};

struct Layout {
    double deviceWidth = 0.0;
    double deviceHeight = 0.0;
    // Device position = offset + scale * logical position.
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;

    Rect header;
    std::vector<ControlSlot> controls;
    Rect curve;       // the plot area of the static curve
    Rect meter;       // the bar of the gain-reduction meter
    Rect meterScale;  // its dB labels
    Rect meterValue;  // its reading as text

    double toLogicalX(double deviceX) const { return (deviceX - offsetX) / scale; }
    double toLogicalY(double deviceY) const { return (deviceY - offsetY) / scale; }
    // The control under a device position: an index into controls, or -1.
    int32_t controlAt(double deviceX, double deviceY) const;
    // Whether a device position is on that control's value text.
    bool onValueText(int32_t control, double deviceX, double deviceY) const;
    // For a choice: which of its names lies under a device position, or -1.
    int32_t choiceRowAt(int32_t control, int32_t rows, double deviceX, double deviceY) const;
};

// The rows of a choice's list of names within its widget rectangle.
Rect choiceRow(const ControlSlot& slot, int32_t row, int32_t rows);

// A knob for a continuous parameter, a switch for a toggle, a list for a choice.
WidgetKind widgetKindFor(const zor::ParameterInfo& info);

// The window's layout at a device size, for the plug-in's parameters (in
// index order). The controls are in the order the sound flows through them.
Layout layoutFor(double deviceWidth, double deviceHeight,
                 const std::vector<zor::ParameterInfo>& parameters);

// The controls in the order they are laid out: the parameters of ParamIndex.
const std::vector<int32_t>& controlOrder();

}  // namespace tarnui
