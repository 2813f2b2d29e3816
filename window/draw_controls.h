// Drawing of the controls: a knob for a continuous parameter, a lamp button
// for a switch, a list of names for a choice, each with its name above and
// its value below (the plug-in's display text and unit, or the text being
// typed). Logical coordinates of layout.h. UI thread only.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "window/layout.h"

namespace tarnui {

struct ControlLook {
    std::string name;
    std::string valueText;  // display text, with the unit when there is one
    float normalized = 0.0f;
    bool on = false;                 // a switch
    std::vector<std::string> names;  // a choice's names
    int32_t position = 0;            // a choice's current name
    bool hovered = false;
    bool editing = false;  // the value box holds typed text
    std::string typed;
};

void drawControl(cairo_t* cr, const ControlSlot& slot, const ControlLook& look);

}  // namespace tarnui
