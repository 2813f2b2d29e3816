/*
 * Draws one parameter's control with cairo: its name, a widget chosen by the slot's kind, and the
 * value box. The slot supplies the rectangles and the look supplies the state, so nothing is
 * remembered between calls. Each shape is painted back to front, and paths are consumed by the
 * final fill or stroke so that the next shape starts clean.
 */
#include "window/draw_controls.h"

#include <algorithm>
#include <cmath>

#include "window/draw_style.h"

namespace tarnui {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The knob's travel: 270 degrees, from lower left to lower right.
constexpr double kKnobStart = 0.75 * kPi;
// Cairo's angles grow clockwise on screen because y points down. A normalized value of 0.5 gives
// 0.75 pi + 0.75 pi = 1.5 pi, which is straight up; 1.0 gives 2.25 pi, lower right.
constexpr double kKnobSweep = 1.5 * kPi;

void drawKnob(cairo_t* cr, const Rect& r, float normalized, bool hovered) {
    const double cx = r.centreX(), cy = r.centreY();
    // The margin of 4 holds the outer half of the 4 wide arc stroke, with 2 to spare inside the
    // widget.
    const double radius = std::min(r.w, r.h) / 2.0 - 4.0;
    // Clamped so that a value outside 0..1 cannot carry the arc or the pointer past the ends of
    // the travel.
    const double angle = kKnobStart + kKnobSweep * std::min(std::max<double>(normalized, 0.0), 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4.0);
    setColour(cr, kWell);
    cairo_arc(cr, cx, cy, radius, kKnobStart, kKnobStart + kKnobSweep);
    cairo_stroke(cr);
    setColour(cr, kAccent);
    // Drawn over the full track with the same radius and width, so it covers the track up to the
    // current angle.
    cairo_arc(cr, cx, cy, radius, kKnobStart, angle);
    cairo_stroke(cr);

    const double body = radius - 7.0;
    cairo_pattern_t* shade = cairo_pattern_create_linear(cx, cy - body, cx, cy + body);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, 0.33, 0.35, 0.37);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, 0.19, 0.20, 0.21);
    cairo_set_source(cr, shade);
    cairo_arc(cr, cx, cy, body, 0.0, 2.0 * kPi);
    cairo_fill_preserve(cr);
    // The context took its own reference in cairo_set_source, so this releases only the local one.
    cairo_pattern_destroy(shade);
    setColour(cr, hovered ? kInk : kFrame);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    setColour(cr, kInk);
    cairo_set_line_width(cr, 2.5);
    // The pointer uses the arc's end angle, so the two agree; it runs from a quarter to nine
    // tenths of the body's radius.
    cairo_move_to(cr, cx + std::cos(angle) * body * 0.25, cy + std::sin(angle) * body * 0.25);
    cairo_line_to(cr, cx + std::cos(angle) * body * 0.9, cy + std::sin(angle) * body * 0.9);
    cairo_stroke(cr);
}

void drawSwitch(cairo_t* cr, const Rect& r, bool on, bool hovered) {
    roundedRectangle(cr, r, 5.0);
    setColour(cr, on ? Colour{0.20, 0.30, 0.20} : kWell);
    cairo_fill_preserve(cr);
    setColour(cr, hovered ? kInk : kFrame);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // The lamp.
    const double lampRadius = r.h * 0.2;
    // The lamp and the label are both placed by the height: at a height of 20 the lamp spans 6 to
    // 14 from the left edge and the label's box starts at 16.
    cairo_arc(cr, r.x + r.h * 0.5, r.centreY(), lampRadius, 0.0, 2.0 * kPi);
    setColour(cr, on ? kOnColour : kGrid);
    cairo_fill(cr);
    drawText(cr, Rect{r.x + r.h * 0.8, r.y, r.w - r.h * 0.8, r.h}, on ? "ON" : "OFF", 10.0,
             Align::Centre, on ? kInk : kMuted, true);
}

void drawChoice(cairo_t* cr, const ControlSlot& slot, const ControlLook& look) {
    const int32_t rows = static_cast<int32_t>(look.names.size());
    roundedRectangle(cr, slot.widget, 4.0);
    setColour(cr, kWell);
    cairo_fill_preserve(cr);
    setColour(cr, look.hovered ? kInk : kFrame);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // The text takes three quarters of a row, at most 10: a height of 60 gives 9 for five rows,
    // and 10 instead of 11.25 for four. The lower bound of 1 avoids dividing by zero when there
    // are no names.
    const double size = std::min(10.0, slot.widget.h / std::max(rows, 1) * 0.75);
    for (int32_t row = 0; row < rows; ++row) {
        const Rect box = choiceRow(slot, row, rows);
        // A position outside the list matches no row, so nothing is highlighted.
        const bool current = row == look.position;
        if (current) {
            roundedRectangle(cr, Rect{box.x + 2.0, box.y + 1.0, box.w - 4.0, box.h - 2.0}, 3.0);
            setColour(cr, kAccent, 0.85);
            cairo_fill(cr);
        }
        drawText(cr, box, look.names[static_cast<size_t>(row)], size, Align::Centre,
                 current ? kWell : kMuted, current);
    }
}

}  // namespace

void drawControl(cairo_t* cr, const ControlSlot& slot, const ControlLook& look) {
    drawText(cr, slot.name, look.name, 11.0, Align::Centre, kInk, true);
    switch (slot.kind) {
        case WidgetKind::Knob:
            drawKnob(cr, slot.widget, look.normalized, look.hovered);
            break;
        case WidgetKind::Switch:
            drawSwitch(cr, slot.widget, look.on, look.hovered);
            break;
        case WidgetKind::Choice:
            drawChoice(cr, slot, look);
            break;
    }
    roundedRectangle(cr, slot.value, 3.0);
    setColour(cr, look.editing ? Colour{0.02, 0.02, 0.02} : kWell);
    cairo_fill_preserve(cr);
    setColour(cr, look.editing ? kAccent : kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // The bar stands for the caret at the end of the typed text, and it counts towards the length
    // that picks the text size below.
    const std::string shown = look.editing ? look.typed + "|" : look.valueText;
    // Long display texts ("-8.0 (-16 dBFS)") get a smaller size to fit.
    const double size = shown.size() > 13 ? 8.5 : (shown.size() > 10 ? 9.5 : 10.5);
    drawText(cr, slot.value, shown, size, Align::Centre, look.editing ? kAccent : kInk);
}

}  // namespace tarnui
