/*
 * Draws a run's measurements as one PNG: input and output level over time, the reported gain
 * reduction below it on the same time axis, and a static input/output curve at the right when
 * there is one. writeLevelPlot() lays out the panels and passes each drawing function its
 * rectangle, from which the function builds its Axis mappings before it draws grid, data and
 * frame. All of them draw through one cairo context, so clips and rotations are wrapped in save
 * and restore, while colour, font and line width are set again before use. Errors gather in that
 * context and are checked once, at the end.
 */
#include "tools/render/level_plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "tools/render/render_error.h"

namespace render {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 1400;
constexpr int kHeight = 820;

struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.13, 0.14, 0.16};
constexpr Colour kMuted{0.42, 0.44, 0.48};
constexpr Colour kGrid{0.88, 0.89, 0.91};
constexpr Colour kInputColour{0.50, 0.52, 0.56};
constexpr Colour kOutputColour{0.11, 0.42, 0.80};
constexpr Colour kReductionColour{0.85, 0.33, 0.20};

struct Rect {
    double x, y, w, h;
};

// Linear mapping of a value range onto a pixel range.
struct Axis {
    double low, high;  // values
    double from, to;   // pixels for low and high
    // Values outside the range land on its nearer edge. Vertical axes pass the bottom pixel as
    // `from`, because cairo's y grows downwards: with -60..6 dB on 498..118, 0 dB gives t = 60/66
    // and lands near 152.5. `high` must be greater than `low`, or the division breaks down.
    double map(double v) const {
        const double t = (std::clamp(v, low, high) - low) / (high - low);
        return from + t * (to - from);
    }
};

void setColour(cairo_t* cr, Colour c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

enum class Align { Left, Centre, Right };

// `y` is the text's baseline, and alignment shifts the start by the advance width measured at the
// same font and size. The font, size and colour stay set in the context afterwards, so a caller
// that goes on drawing lines has to set its own colour again.
void drawText(cairo_t* cr, double x, double y, const std::string& text, double size,
              Align align = Align::Left, Colour colour = kInk, bool bold = false) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    double left = x;
    if (align == Align::Centre) left = x - extents.x_advance / 2.0;
    if (align == Align::Right) left = x - extents.x_advance;
    setColour(cr, colour);
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, text.c_str());
}

void drawVerticalText(cairo_t* cr, double x, double y, const std::string& text, double size) {
    cairo_save(cr);
    // Moving the origin to (x, y) before rotating makes that point the centre of the text, which
    // then reads from bottom to top.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, -kPi / 2.0);
    drawText(cr, 0.0, 0.0, text, size, Align::Centre, kMuted);
    cairo_restore(cr);
}

// A "nice" tick spacing (1, 2 or 5 times a power of ten) giving about `count` ticks.
double niceStep(double span, int count) {
    const double raw = span / std::max(count, 1);
    // Scales the raw spacing to a power of ten and takes the first factor that is not below it. A
    // span of 37 with count 10 gives raw 3.7 and power 1, so the step is 5. The span must be
    // positive for the logarithm.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10.0 * power;
}

std::string numberText(double value, double step) {
    char text[32];
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 gives ceil(0.301) = 1,
    // a step of 0.05 gives 2, and steps from 1 up give none.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    // Values within rounding error of zero, negative zero included, are replaced so that no label
    // reads "-0".
    std::snprintf(text, sizeof(text), "%.*f", decimals, std::fabs(value) < 1e-9 ? 0.0 : value);
    return text;
}

void drawFrame(cairo_t* cr, const Rect& r) {
    setColour(cr, kMuted);
    cairo_set_line_width(cr, 1.0);
    // The half-pixel offset centres a one-pixel line on a pixel row or column; on whole
    // coordinates it would be smeared over two.
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w, r.h);
    cairo_stroke(cr);
}

void drawHorizontalGrid(cairo_t* cr, const Rect& r, const Axis& y, double step,
                        const std::function<std::string(double)>& label) {
    cairo_set_line_width(cr, 1.0);
    // Starts at the first multiple of the step inside the range, so lines fall on round values
    // even when the axis does not begin on one. The small tolerance in the loop keeps the last
    // line when repeated addition overshoots slightly.
    const double first = std::ceil(y.low / step) * step;
    for (double v = first; v <= y.high + 1e-9; v += step) {
        const double py = std::round(y.map(v)) + 0.5;
        // Set on each pass because drawing the label leaves the context in the text colour.
        setColour(cr, kGrid);
        cairo_move_to(cr, r.x, py);
        cairo_line_to(cr, r.x + r.w, py);
        cairo_stroke(cr);
        drawText(cr, r.x - 8.0, py + 4.0, label(v), 12.0, Align::Right, kMuted);
    }
}

void drawVerticalGrid(cairo_t* cr, const Rect& r, const Axis& x, double step, bool labels,
                      const std::function<std::string(double)>& label) {
    cairo_set_line_width(cr, 1.0);
    const double first = std::ceil(x.low / step) * step;
    for (double v = first; v <= x.high + 1e-9; v += step) {
        const double px = std::round(x.map(v)) + 0.5;
        setColour(cr, kGrid);
        cairo_move_to(cr, px, r.y);
        cairo_line_to(cr, px, r.y + r.h);
        cairo_stroke(cr);
        // `label` may be empty when `labels` is false, as drawLevels() passes it; calling an empty
        // std::function would throw.
        if (labels) drawText(cr, px, r.y + r.h + 18.0, label(v), 12.0, Align::Centre, kMuted);
    }
}

// Silent windows carry -infinity, which would give cairo an unusable coordinate, so they are drawn
// at the axis floor.
double clampDb(float db, double floorDb) {
    return std::isfinite(db) ? std::max(static_cast<double>(db), floorDb) : floorDb;
}

// RMS over about 50 ms (a moving average of the windows' power), which
// reads as loudness; the raw 10 ms windows make a jagged line.
std::vector<LevelMeter::Window> smoothRms(std::vector<LevelMeter::Window> windows,
                                          double secondsPerWindow) {
    // Half the averaging span, in windows: at 5 ms per window it is 5, so each point averages 11
    // windows, about 55 ms. Windows longer than 50 ms round to 0 and are returned as they are.
    const auto half = static_cast<ptrdiff_t>(std::lround(0.025 / secondsPerWindow));
    if (half < 1) return windows;
    std::vector<double> power(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        // The mean is taken over power, not decibels, where a single silent window would drag it
        // to -infinity. A window at 0 dB averaged with a silent one gives 0.5, about -3 dB.
        power[i] = std::isfinite(windows[i].rmsDb) ? std::pow(10.0, windows[i].rmsDb / 10.0) : 0.0;
    }
    const auto count = static_cast<ptrdiff_t>(windows.size());
    for (ptrdiff_t i = 0; i < count; ++i) {
        // The span shrinks at both ends of the signal and the sum is divided by the windows really
        // used, so the line does not sag there. Reading from `power` keeps values already smoothed
        // out of later sums.
        const ptrdiff_t from = std::max<ptrdiff_t>(0, i - half);
        const ptrdiff_t to = std::min<ptrdiff_t>(count - 1, i + half);
        double sum = 0.0;
        for (ptrdiff_t j = from; j <= to; ++j) sum += power[static_cast<size_t>(j)];
        const double mean = sum / static_cast<double>(to - from + 1);
        windows[static_cast<size_t>(i)].rmsDb = mean > 0.0
                                                    ? static_cast<float>(10.0 * std::log10(mean))
                                                    : -std::numeric_limits<float>::infinity();
    }
    return windows;
}

// One signal's envelope: a translucent band from RMS up to peak, and the RMS line.
void drawEnvelope(cairo_t* cr, const std::vector<LevelMeter::Window>& rawWindows, const Axis& x,
                  const Axis& y, double secondsPerWindow, Colour colour, double lineWidth) {
    // A meter with window length 0 keeps no envelope, so leaving here also keeps smoothRms() from
    // dividing by a zero window duration.
    if (rawWindows.empty()) return;
    const std::vector<LevelMeter::Window> windows = smoothRms(rawWindows, secondsPerWindow);
    // Each window is plotted at the middle of the time it covers.
    const auto timeOf = [&](size_t i) { return (static_cast<double>(i) + 0.5) * secondsPerWindow; };
    cairo_new_path(cr);
    for (size_t i = 0; i < windows.size(); ++i) {
        cairo_line_to(cr, x.map(timeOf(i)), y.map(clampDb(windows[i].peakDb, y.low)));
    }
    // Walks back along the RMS values so that the two edges enclose the band. The decrement sits
    // in the test because an unsigned index can never fall below zero.
    for (size_t i = windows.size(); i-- > 0;) {
        cairo_line_to(cr, x.map(timeOf(i)), y.map(clampDb(windows[i].rmsDb, y.low)));
    }
    cairo_close_path(cr);
    setColour(cr, colour, 0.22);
    cairo_fill(cr);

    // Filling consumed the path, so the RMS edge is traced again for the line alone.
    cairo_new_path(cr);
    for (size_t i = 0; i < windows.size(); ++i) {
        cairo_line_to(cr, x.map(timeOf(i)), y.map(clampDb(windows[i].rmsDb, y.low)));
    }
    setColour(cr, colour);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// A small copy of what drawEnvelope() draws: the translucent band with the solid line along its
// lower edge.
void drawLegendEntry(cairo_t* cr, double x, double y, Colour colour, const std::string& text) {
    setColour(cr, colour, 0.22);
    cairo_rectangle(cr, x, y - 9.0, 26.0, 12.0);
    cairo_fill(cr);
    setColour(cr, colour);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x, y + 3.0);
    cairo_line_to(cr, x + 26.0, y + 3.0);
    cairo_stroke(cr);
    drawText(cr, x + 34.0, y + 4.0, text, 12.5);
}

void drawLevels(cairo_t* cr, const PlotData& data, const Rect& r, const Axis& x) {
    double topDb = 6.0;
    for (const auto* windows : {&data.input, &data.output}) {
        for (const LevelMeter::Window& w : *windows) {
            // Raises the top in whole 6 dB grid steps, so a 7.2 dB peak gives 12 and the highest
            // grid line meets the frame. Silent windows are passed over, and the top never falls
            // below 6, which keeps the 0 dBFS line inside the panel.
            if (std::isfinite(w.peakDb)) topDb = std::max(topDb, std::ceil(w.peakDb / 6.0) * 6.0);
        }
    }
    const Axis y{-60.0, topDb, r.y + r.h, r.y};
    drawHorizontalGrid(cr, r, y, 6.0, [](double v) { return numberText(v, 1.0); });
    drawVerticalGrid(cr, r, x, niceStep(x.high - x.low, 10), false, nullptr);
    // 0 dBFS, the ceiling of integer formats, a little stronger.
    setColour(cr, kMuted, 0.6);
    cairo_move_to(cr, r.x, std::round(y.map(0.0)) + 0.5);
    cairo_line_to(cr, r.x + r.w, std::round(y.map(0.0)) + 0.5);
    cairo_stroke(cr);

    const double secondsPerWindow = static_cast<double>(data.windowFrames) / data.sampleRate;
    // The clip holds the thick lines inside the panel; it has to be lifted before the frame,
    // headings and legend, which reach outside it.
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_clip(cr);
    drawEnvelope(cr, data.input, x, y, secondsPerWindow, kInputColour, 1.5);
    drawEnvelope(cr, data.output, x, y, secondsPerWindow, kOutputColour, 1.8);
    cairo_restore(cr);
    drawFrame(cr, r);

    drawText(cr, r.x, r.y - 10.0, "Level", 14.0, Align::Left, kInk, true);
    drawText(cr, r.x + 52.0, r.y - 10.0, "RMS lines; the bands reach up to the peak", 12.0,
             Align::Left, kMuted);
    drawLegendEntry(cr, r.x + r.w - 250.0, r.y - 14.0, kInputColour, "input");
    drawLegendEntry(cr, r.x + r.w - 130.0, r.y - 14.0, kOutputColour, "output");
    drawVerticalText(cr, r.x - 50.0, r.y + r.h / 2.0, "dBFS", 12.5);
}

void drawGainReduction(cairo_t* cr, const PlotData& data, const Rect& r, const Axis& x) {
    // No trace and an empty trace differ: the first gets a message in the panel, the second a flat
    // line at 0 dB.
    const GainReductionTrace* trace = data.gainReduction ? &*data.gainReduction : nullptr;
    const double most = trace != nullptr ? trace->maxDb() : 0.0;
    // Rounds the depth up to a multiple of 3 dB, but never under 6, so slight reduction is not
    // blown up to full height. A maximum of 7.5 gives 9 with lines every 3 dB; 14 gives 15 with
    // lines every 6.
    const double depth = std::max(6.0, std::ceil(most / 3.0) * 3.0);
    const Axis y{-depth, 0.0, r.y + r.h, r.y};
    const double step = depth <= 12.0 ? 3.0 : 6.0;
    drawHorizontalGrid(cr, r, y, step, [](double v) { return numberText(v, 1.0); });
    drawVerticalGrid(cr, r, x, niceStep(x.high - x.low, 10), true,
                     [&](double v) { return numberText(v, niceStep(x.high - x.low, 10)); });

    drawText(cr, r.x, r.y - 10.0, "Gain reduction", 14.0, Align::Left, kInk, true);
    drawVerticalText(cr, r.x - 50.0, r.y + r.h / 2.0, "dB", 12.5);
    drawText(cr, r.x + r.w / 2.0, r.y + r.h + 40.0, "time (s)", 12.5, Align::Centre, kMuted);

    if (trace == nullptr) {
        drawText(cr, r.x + r.w / 2.0, r.y + r.h / 2.0 + 5.0,
                 "this plug-in reports no gain reduction", 13.0, Align::Centre, kMuted);
        drawFrame(cr, r);
        return;
    }
    drawText(cr, r.x + 128.0, r.y - 10.0,
             "as the plug-in reported it to the host (mean " +
                 numberText(trace->meanDb(data.totalFrames), 0.1) + " dB, max " +
                 numberText(most, 0.1) + " dB)",
             12.0, Align::Left, kMuted);
    // The meter holds each reported value until the next report: a step line.
    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_clip(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, x.map(0.0), y.map(0.0));
    double held = 0.0;
    for (const GainReductionTrace::Report& report : trace->reports()) {
        const double t = static_cast<double>(report.frame) / data.sampleRate;
        // Two points per report, one at the old value and one at the new, make the vertical edge.
        // Reports of 4 dB at 0.5 s and 6 dB at 1 s trace 0 to 0.5 s, drop to -4, run to 1 s and
        // drop to -6. Reduction is positive in the trace, hence the sign change.
        cairo_line_to(cr, x.map(t), y.map(-held));
        held = report.reductionDb;
        cairo_line_to(cr, x.map(t), y.map(-held));
    }
    cairo_line_to(cr, x.map(x.high), y.map(-held));
    // Copied before the shape is closed along 0 dB, so that the later stroke follows only the
    // steps and not the outline of the filled area. The copy belongs to this function and must be
    // destroyed.
    cairo_path_t* line = cairo_copy_path(cr);
    cairo_line_to(cr, x.map(x.high), y.map(0.0));
    cairo_close_path(cr);
    setColour(cr, kReductionColour, 0.25);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, line);
    cairo_path_destroy(line);
    setColour(cr, kReductionColour);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
    cairo_restore(cr);
    drawFrame(cr, r);
}

void drawStaticCurve(cairo_t* cr, const PlotData& data, const Rect& r) {
    const std::vector<CurvePoint>& curve = data.staticCurve;
    double lowDb = -60.0, highInDb = 0.0, highOutDb = 6.0;
    for (const CurvePoint& p : curve) {
        // The lower bound follows the inputs alone and serves both axes, so the unity line starts
        // in the bottom left corner. Outputs below it are drawn on the floor by Axis::map().
        lowDb = std::min(lowDb, p.inputDb);
        highInDb = std::max(highInDb, p.inputDb);
        if (std::isfinite(p.outputDb)) {
            highOutDb = std::max(highOutDb, std::ceil(p.outputDb / 6.0) * 6.0);
        }
    }
    // The axes differ in scale: with the default ranges, a 300 by 380 panel has 5 pixels per dB
    // across and about 5.8 upwards, so unity is steeper than 45 degrees.
    const Axis x{lowDb, highInDb, r.x, r.x + r.w};
    const Axis y{lowDb, highOutDb, r.y + r.h, r.y};
    drawHorizontalGrid(cr, r, y, 12.0, [](double v) { return numberText(v, 1.0); });
    drawVerticalGrid(cr, r, x, 12.0, true, [](double v) { return numberText(v, 1.0); });

    drawText(cr, r.x, r.y - 10.0, "Static curve", 14.0, Align::Left, kInk, true);
    drawVerticalText(cr, r.x - 50.0, r.y + r.h / 2.0, "output (dBFS)", 12.5);
    drawText(cr, r.x + r.w / 2.0, r.y + r.h + 40.0, "input (dBFS)", 12.5, Align::Centre, kMuted);

    cairo_save(cr);
    cairo_rectangle(cr, r.x, r.y, r.w, r.h);
    cairo_clip(cr);
    // Unity: what a plug-in that changes nothing would draw.
    const double dashes[] = {6.0, 5.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    setColour(cr, kMuted, 0.8);
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, x.map(lowDb), y.map(lowDb));
    cairo_line_to(cr, x.map(highInDb), y.map(highInDb));
    cairo_stroke(cr);
    // Back to solid lines, or the measured curve would be dashed too.
    cairo_set_dash(cr, nullptr, 0, 0.0);

    cairo_new_path(cr);
    for (const CurvePoint& p : curve) {
        cairo_line_to(cr, x.map(p.inputDb), y.map(std::isfinite(p.outputDb) ? p.outputDb : y.low));
    }
    setColour(cr, kOutputColour);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
    for (const CurvePoint& p : curve) {
        // Each fill clears the path, so the next dot starts afresh without a line joining it to
        // the last.
        cairo_arc(cr, x.map(p.inputDb), y.map(std::isfinite(p.outputDb) ? p.outputDb : y.low), 2.6,
                  0.0, 2.0 * kPi);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    drawFrame(cr, r);
    drawText(cr, r.x + r.w - 8.0, r.y + 20.0, "- - unity", 12.0, Align::Right, kMuted);
}

}  // namespace

void writeLevelPlot(const PlotData& data, const std::string& path, const std::string& displayPath) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    // A new image surface starts out black, so the page is painted white first.
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);

    drawText(cr, 40.0, 40.0, data.title, 20.0, Align::Left, kInk, true);
    double detailX = 40.0;
    std::string detailLine;
    for (const std::string& detail : data.details) {
        detailLine += (detailLine.empty() ? "" : "   \u00b7   ") + detail;
    }
    drawText(cr, detailX, 64.0, detailLine, 13.0, Align::Left, kMuted);

    const double seconds =
        data.sampleRate > 0.0 ? static_cast<double>(data.totalFrames) / data.sampleRate : 0.0;
    // This panel and the one below share their left edge and width, so one time axis serves both
    // and events line up vertically.
    const Rect levels{90.0, 118.0, 870.0, 380.0};
    const Rect reduction{90.0, 560.0, 870.0, 180.0};
    const Rect curve{1060.0, 118.0, 300.0, 380.0};
    // An empty render still gets a one-second axis, since Axis::map() and niceStep() both need a
    // span above zero.
    const Axis time{0.0, seconds > 0.0 ? seconds : 1.0, levels.x, levels.x + levels.w};

    drawLevels(cr, data, levels, time);
    drawGainReduction(cr, data, reduction, time);
    if (!data.staticCurve.empty()) {
        drawStaticCurve(cr, data, curve);
        char tone[96];
        std::snprintf(tone, sizeof(tone), "%.0f Hz tone on every input, measured",
                      data.curveToneHz);
        drawText(cr, curve.x, curve.y + curve.h + 70.0, tone, 12.0, Align::Left, kMuted);
        drawText(cr, curve.x, curve.y + curve.h + 88.0, "after it settled, on a fresh instance",
                 12.0, Align::Left, kMuted);
        drawText(cr, curve.x, curve.y + curve.h + 106.0, "with the same settings", 12.0,
                 Align::Left, kMuted);
    }

    cairo_surface_flush(surface);
    // A cairo context keeps its first error and ignores later drawing, so one check here covers
    // everything above, and a failed drawing is not written out. The status is read before the
    // context is destroyed.
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);
    const cairo_status_t writeStatus = drawStatus == CAIRO_STATUS_SUCCESS
                                           ? cairo_surface_write_to_png(surface, path.c_str())
                                           : drawStatus;
    // Everything is released before the throw below, so the error path leaks nothing. The surface
    // must also be gone before cairo's static data is reset, and cairo has to let go of its fonts
    // before fontconfig shuts down.
    cairo_surface_destroy(surface);
    // Releases cairo's font caches and then fontconfig's, which would
    // otherwise live until exit (and count as leaks in checked builds). The
    // plot is drawn once per run, after everything else that draws text.
    cairo_debug_reset_static_data();
    FcFini();
    if (writeStatus != CAIRO_STATUS_SUCCESS) {
        throw RenderError("cannot write plot " + quoted(displayPath) + ": " +
                          cairo_status_to_string(writeStatus));
    }
}

}  // namespace render
