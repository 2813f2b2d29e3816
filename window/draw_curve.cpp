/*
 * Draws the static curve plot in layers: background, grid with labels, unity line, threshold,
 * curve and frame. Two linear maps turn decibels into plot coordinates, and everything placed by
 * level goes through them, so changing an axis limit moves all layers together. The unity line,
 * threshold and curve are clipped to the plot; the labels outside it and the frame are drawn
 * without the clip.
 */
#include "window/draw_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "window/draw_style.h"

namespace tarnui {
namespace {

// The axes: the renderer's tone steps span -60..0 dBFS in; the output
// axis leaves room above 0 for the gain after the compressor.
constexpr double kLowDb = -60.0;
constexpr double kHighInDb = 0.0;
constexpr double kHighOutDb = 12.0;

double mapX(const Rect& r, double db) {
    return r.x + (db - kLowDb) / (kHighInDb - kLowDb) * r.w;
}
// Measured up from the bottom edge because y grows downwards: 0 dB lies 60/72, or five sixths, of
// the height above it.
double mapY(const Rect& r, double db) {
    return r.y + r.h - (db - kLowDb) / (kHighOutDb - kLowDb) * r.h;
}

}  // namespace

void drawStaticCurve(cairo_t* cr, const Rect& plot, const std::vector<zor::CurvePoint>& points,
                     double thresholdInputDb, bool measuring) {
    drawText(cr, Rect{plot.x, plot.y - 18.0, plot.w, 12.0}, "Static curve", 11.0, Align::Left, kInk,
             true);
    setColour(cr, kWell);
    cairo_rectangle(cr, plot.x, plot.y, plot.w, plot.h);
    cairo_fill(cr);

    cairo_set_line_width(cr, 1.0);
    // Gives seven lines, -60 to 12 in steps of 12; the small slack keeps the last one from
    // depending on an exact comparison.
    for (double db = kLowDb; db <= kHighOutDb + 1e-9; db += 12.0) {
        setColour(cr, kGrid);
        // The half offset centres a line of width 1 on one pixel row at unit scale, instead of
        // spreading it over two.
        const double y = std::round(mapY(plot, db)) + 0.5;
        cairo_move_to(cr, plot.x, y);
        cairo_line_to(cr, plot.x + plot.w, y);
        cairo_stroke(cr);
        char text[8];
        std::snprintf(text, sizeof text, "%.0f", db);
        drawText(cr, Rect{plot.x - 30.0, y - 5.0, 26.0, 10.0}, text, 8.5, Align::Right, kMuted);
    }
    for (double db = kLowDb; db <= kHighInDb + 1e-9; db += 12.0) {
        setColour(cr, kGrid);
        const double x = std::round(mapX(plot, db)) + 0.5;
        cairo_move_to(cr, x, plot.y);
        cairo_line_to(cr, x, plot.y + plot.h);
        cairo_stroke(cr);
        char text[8];
        std::snprintf(text, sizeof text, "%.0f", db);
        drawText(cr, Rect{x - 15.0, plot.y + plot.h + 3.0, 30.0, 10.0}, text, 8.5, Align::Centre,
                 kMuted);
    }
    drawText(cr, Rect{plot.x, plot.y + plot.h + 16.0, plot.w, 10.0}, "in (dBFS)  \u2192  out", 8.5,
             Align::Centre, kMuted);

    // The saved state includes the line width of 1 and the absence of a clip, both of which the
    // frame at the end relies on.
    cairo_save(cr);
    cairo_rectangle(cr, plot.x, plot.y, plot.w, plot.h);
    cairo_clip(cr);
    const double dashes[] = {4.0, 3.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    setColour(cr, kMuted, 0.7);
    cairo_move_to(cr, mapX(plot, kLowDb), mapY(plot, kLowDb));
    // Ends below the top right corner, since the output axis reaches 12 dB higher than the input
    // axis.
    cairo_line_to(cr, mapX(plot, kHighInDb), mapY(plot, kHighInDb));
    cairo_stroke(cr);

    // The threshold: a dashed vertical line where the detector reaches it.
    const double thresholdX = mapX(plot, thresholdInputDb);
    setColour(cr, kMeterColour, 0.9);
    cairo_move_to(cr, thresholdX, plot.y);
    cairo_line_to(cr, thresholdX, plot.y + plot.h);
    cairo_stroke(cr);
    // Dashes stay set in the context, so without this the curve would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0.0);
    // The label needs 34 units to the right of the line (a gap of 3 and a box of 31), so within 40
    // of the right edge it moves to the left side, where the clip cannot cut it.
    const bool labelLeft = thresholdX > plot.x + plot.w - 40.0;
    drawText(cr, Rect{labelLeft ? thresholdX - 34.0 : thresholdX + 3.0, plot.y + 4.0, 31.0, 10.0},
             "thr", 8.5, labelLeft ? Align::Right : Align::Left, kMeterColour);

    if (!points.empty()) {
        cairo_new_path(cr);
        for (const zor::CurvePoint& p : points) {
            // Silence has a level of minus infinity, which cannot be a coordinate. It is put at
            // -72 dB, below the plot, so the line runs out through the bottom edge.
            const double out = std::isfinite(p.outputDb) ? p.outputDb : kLowDb - 12.0;
            // With no current point the first call acts as a move, so the first point needs no
            // special case.
            cairo_line_to(cr, mapX(plot, p.inputDb), mapY(plot, out));
        }
        setColour(cr, kAccent, measuring ? 0.45 : 1.0);
        cairo_set_line_width(cr, 2.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    setColour(cr, kFrame);
    cairo_rectangle(cr, plot.x + 0.5, plot.y + 0.5, plot.w - 1.0, plot.h - 1.0);
    cairo_stroke(cr);
}

}  // namespace tarnui
