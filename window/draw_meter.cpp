/*
 * Draws the gain reduction meter: title, background, a bar that hangs from the top, scale marks,
 * frame and the reading as text. The bar's length and the marks' positions are both fractions of
 * the bar's height supplied by GrMeter, so this code holds no decibel range of its own.
 */
#include "window/draw_meter.h"

#include <cstdio>

#include "window/draw_style.h"

namespace tarnui {

void drawGrMeter(cairo_t* cr, const Layout& layout, const GrMeter& meter,
                 const std::string& readingText) {
    const Rect& bar = layout.meter;
    drawText(cr, Rect{bar.x - 10.0, bar.y - 18.0, bar.w + 20.0, 12.0}, "GR", 11.0, Align::Centre,
             kInk, true);
    setColour(cr, kWell);
    cairo_rectangle(cr, bar.x, bar.y, bar.w, bar.h);
    cairo_fill(cr);
    const double reach = meter.fraction() * bar.h;
    // At zero reduction nothing is filled.
    if (reach > 0.0) {
        setColour(cr, kMeterColour);
        cairo_rectangle(cr, bar.x + 2.0, bar.y, bar.w - 4.0, reach);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1.0);
    for (float mark : GrMeter::marksDb()) {
        // Measured down from the top, like the bar's end, so that the two can be read against each
        // other.
        const double y = bar.y + GrMeter::fractionOf(mark) * bar.h;
        setColour(cr, kFrame);
        cairo_move_to(cr, bar.x + bar.w, y);
        cairo_line_to(cr, bar.x + bar.w + 3.0, y);
        cairo_stroke(cr);
        char text[8];
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(mark));
        drawText(cr, Rect{layout.meterScale.x + 2.0, y - 5.0, layout.meterScale.w, 10.0}, text, 8.5,
                 Align::Left, kMuted);
    }
    // The frame comes after the fill, so its line stays visible where the bar starts at the top
    // edge.
    setColour(cr, kFrame);
    cairo_rectangle(cr, bar.x + 0.5, bar.y + 0.5, bar.w - 1.0, bar.h - 1.0);
    cairo_stroke(cr);
    drawText(cr, layout.meterValue, readingText, 9.5, Align::Centre, kMeterColour);
}

}  // namespace tarnui
