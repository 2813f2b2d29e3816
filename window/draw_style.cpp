/*
 * Cairo helpers for colour, text and rounded outlines; they leave the context's source, font and
 * path changed, so callers set their own before drawing on.
 */
#include "window/draw_style.h"

#include <algorithm>

namespace tarnui {

void setColour(cairo_t* cr, const Colour& colour, double alpha) {
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

void drawText(cairo_t* cr, const Rect& box, const std::string& text, double size, Align align,
              const Colour& colour, bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    // Measured only once face and size are set, since the extents depend on both.
    cairo_text_extents(cr, text.c_str(), &extents);
    double x = box.x;
    if (align == Align::Centre) x = box.centreX() - extents.x_advance / 2.0;
    if (align == Align::Right) x = box.x + box.w - extents.x_advance;
    // Centred on the height of capitals, so mixed texts line up.
    const double y = box.centreY() + size * 0.36;
    setColour(cr, colour);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

void roundedRectangle(cairo_t* cr, const Rect& r, double radius) {
    // At most half the shorter side, so neighbouring corners never overlap: a 40 by 10 box asked
    // for radius 8 gets 5.
    const double rad = std::min(radius, std::min(r.w, r.h) / 2.0);
    const double pi = 3.14159265358979323846;
    // Without a new sub-path, cairo would join any current point to the first arc with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.w - rad, r.y + rad, rad, -pi / 2.0, 0.0);
    cairo_arc(cr, r.x + r.w - rad, r.y + r.h - rad, rad, 0.0, pi / 2.0);
    cairo_arc(cr, r.x + rad, r.y + r.h - rad, rad, pi / 2.0, pi);
    cairo_arc(cr, r.x + rad, r.y + rad, rad, pi, 1.5 * pi);
    cairo_close_path(cr);
}

}  // namespace tarnui
