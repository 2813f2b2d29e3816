// The window's colours and its one text helper. Dark and plain: light ink
// on a dark panel, one accent for what the user sets and one for what the
// plug-in reports. UI thread only.
#pragma once

#include <cairo.h>

#include <string>

#include "window/layout.h"

namespace tarnui {

struct Colour {
    double r, g, b;
};

constexpr Colour kPanel{0.13, 0.14, 0.15};
constexpr Colour kWell{0.08, 0.085, 0.09};
constexpr Colour kFrame{0.30, 0.32, 0.34};
constexpr Colour kGrid{0.22, 0.235, 0.25};
constexpr Colour kInk{0.88, 0.89, 0.90};
constexpr Colour kMuted{0.56, 0.58, 0.60};
constexpr Colour kAccent{0.95, 0.62, 0.22};       // settings: knob arcs, curve
constexpr Colour kMeterColour{0.35, 0.75, 0.95};  // what the plug-in reports
constexpr Colour kOnColour{0.45, 0.85, 0.45};

enum class Align { Left, Centre, Right };

void setColour(cairo_t* cr, const Colour& colour, double alpha = 1.0);
// Text with its baseline centred vertically in the box's height.
void drawText(cairo_t* cr, const Rect& box, const std::string& text, double size, Align align,
              const Colour& colour, bool bold = false);
void roundedRectangle(cairo_t* cr, const Rect& r, double radius);

}  // namespace tarnui
