#include "window/editor.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "compressor/block_settings.h"
#include "compressor/parameter_table.h"
#include "compressor/product_names.h"
#include "window/draw_controls.h"
#include "window/draw_curve.h"
#include "window/draw_meter.h"
#include "window/draw_style.h"

namespace tarnui {
namespace {

// A knob's whole travel in logical pixels of pointer movement; ten times
// as far with Shift held.
constexpr double kDragTravel = 200.0;
constexpr double kFineFactor = 10.0;
// One wheel notch, as a share of the travel.
constexpr float kWheelStep = 0.02f;
constexpr unsigned long kDoubleClickMs = 400;
constexpr size_t kMaxTypedLength = 24;
// The curve's solver runs this many core frames per host call: about 0.4
// million instructions (see docs/window.md) beside a repaint, some 3.5
// million in a call that draws nothing. A whole curve takes about 30 000
// (57 000 oversampled): two calls after a change, three oversampled.
constexpr int64_t kCurveFramesPerCall = 3072;
constexpr int64_t kCurveFramesPerQuietCall = 28672;
// What drawing may cost per host call, in instructions, beside the curve's
// slice. An estimate, made before drawing (see drawingCost).
constexpr int64_t kDrawingPerCall = 3000000;
// A plain area costs some 60 instructions a pixel. A row of a shape that
// cairo fills with anti-aliased edges costs far more, whatever its width:
// each such row is composited on its own, and pixman clears its scanline
// buffers (24 KiB) for each, about 25 000 instructions. A knob is five such
// shapes on its rows, the other controls and the plot a few.
constexpr int64_t kCostPerPixel = 40;
constexpr int64_t kCostPerShapeRow = 30000;
// Rows per tile: a tile's cost grows with the shapes' rows it crosses, so
// tiles are short and as wide as a control's cell.
constexpr int kTileHeight = 32;
// Scale factors a window can be drawn at: from a quarter (a thumbnail) to
// eight times the design size (beyond any screen).
constexpr double kSmallestScale = 0.25;
constexpr double kLargestScale = 8.0;

// A scale factor the window can use: NaN and anything below zero or zero
// mean the host gave none.
double usableScale(double scaleFactor) {
    if (!(scaleFactor > 0.0)) return 1.0;
    return std::min(std::max(scaleFactor, kSmallestScale), kLargestScale);
}

}  // namespace

Editor::Editor(ParameterWrite write, double scaleFactor)
    : write_(std::move(write)), scaleFactor_(usableScale(scaleFactor)) {
    layout_ =
        layoutFor(kDesignWidth * scaleFactor_, kDesignHeight * scaleFactor_, model_.parameters());
}

// A drag still going on ends with the window, so the host never keeps an
// edit open.
Editor::~Editor() {
    endDrag();
}

void Editor::setEditGestures(EditGesture begin, EditGesture end) {
    beginEdit_ = std::move(begin);
    endEdit_ = std::move(end);
}

void Editor::close() {
    window_.reset();
    endDrag();
    editing_ = -1;
}

bool Editor::isOpen() const {
    return window_ != nullptr;
}

int Editor::connectionFd() const {
    return window_ ? window_->connectionFd() : -1;
}

int Editor::minimumWidth() const {
    return static_cast<int>(std::lround(kDesignWidth * scaleFactor_ / 4.0));
}

int Editor::minimumHeight() const {
    return static_cast<int>(std::lround(kDesignHeight * scaleFactor_ / 4.0));
}

void Editor::setScaleFactor(double scaleFactor) {
    scaleFactor_ = usableScale(scaleFactor);
}

int Editor::openingWidth() const {
    return static_cast<int>(std::lround(kDesignWidth * scaleFactor_));
}

int Editor::openingHeight() const {
    return static_cast<int>(std::lround(kDesignHeight * scaleFactor_));
}

bool Editor::open(unsigned long parent) {
    window_ = std::make_unique<X11Window>(*this);
    const int w = openingWidth();
    const int h = openingHeight();
    if (!window_->open(parent, w, h, minimumWidth(), minimumHeight(), tarn::kProductName)) {
        window_.reset();
        return false;
    }
    layout_ = layoutFor(window_->width(), window_->height(), model_.parameters());
    return true;
}

unsigned long Editor::windowId() const {
    return window_ ? window_->id() : 0;
}
int Editor::width() const {
    if (window_) return window_->windowWidth();
    return static_cast<int>(std::lround(kDesignWidth * scaleFactor_));
}
int Editor::height() const {
    if (window_) return window_->windowHeight();
    return static_cast<int>(std::lround(kDesignHeight * scaleFactor_));
}

void Editor::setParameter(int32_t parameter, float value) {
    if (parameter < 0 || parameter >= model_.numParameters()) return;
    if (parameter == tarn::kGrMeter) {
        model_.setFromHost(parameter, value);
        if (meter_.update(value)) damage(meterArea());
        return;
    }
    // The host's value wins over a drag in progress: the drag goes on from it.
    if (model_.setFromHost(parameter, value)) {
        damageParameter(parameter);
        if (dragged_ >= 0 &&
            layout_.controls[static_cast<size_t>(dragged_)].parameter == parameter) {
            dragStartValue_ = model_.normalized(parameter);
        }
    }
}

bool Editor::idle() {
    if (!window_) return true;
    window_->pump();
    if (window_->closeRequested()) return false;
    // The curve follows the settings a slice per call, so that no call keeps
    // the host waiting; a change starts it over from the newest settings.
    std::vector<float> values = model_.plainValues();
    if (curve_.isStale(values)) {
        curve_.start(values);
        damage(curveArea());
    }
    // A call with nothing to draw takes a longer slice.
    const bool drawing = fullRepaint_ || !damaged_.empty() || !pending_.empty();
    const int64_t frames = drawing ? kCurveFramesPerCall : kCurveFramesPerQuietCall;
    if (curve_.measuring() && curve_.advance(frames)) damage(curveArea());
    // Only what changed is drawn again, and no more of it per call than
    // kDrawingPerCall allows: a new or resized window is drawn in tiles over
    // a few dozen calls.
    if (fullRepaint_) {
        pending_.clear();
        queueTiles(DeviceRect{0, 0, window_->width(), window_->height()});
        fullRepaint_ = false;
    }
    for (const Rect& r : damaged_) queueTiles(toDevice(r));
    damaged_.clear();
    if (!pending_.empty()) {
        // Tiles in their order, while their estimated cost fits; neighbours
        // in a row become one area, so cairo clips to few rectangles.
        std::vector<DeviceRect> areas;
        int64_t cost = 0;
        while (!pending_.empty()) {
            const DeviceRect& next = pending_.front();
            const int64_t nextCost = drawingCost(next);
            if (!areas.empty() && cost + nextCost > kDrawingPerCall) break;
            cost += nextCost;
            DeviceRect* last = areas.empty() ? nullptr : &areas.back();
            if (last != nullptr && last->y == next.y && last->h == next.h &&
                last->x + last->w == next.x) {
                last->w += next.w;
            } else {
                areas.push_back(next);
            }
            pending_.pop_front();
        }
        window_->paint([this](cairo_t* cr) { paint(cr); }, areas);
    }
    return true;
}

void Editor::resize(int width, int height) {
    if (window_) window_->resize(width, height);
}

void Editor::setVisible(bool visible) {
    if (window_) window_->setVisible(visible);
}

void Editor::resized(int width, int height) {
    layout_ = layoutFor(width, height, model_.parameters());
    fullRepaint_ = true;
}

void Editor::exposed() {
    fullRepaint_ = true;
}

void Editor::focusLost() {
    // As a host's own value field does when the user clicks elsewhere: what
    // was typed is taken if it names a value, and the field closes.
    finishEditing(true);
    endDrag();
}

void Editor::apply(int32_t parameter, std::optional<float> plain) {
    if (!plain) return;
    const bool inDrag =
        dragged_ >= 0 && layout_.controls[static_cast<size_t>(dragged_)].parameter == parameter;
    if (!inDrag && beginEdit_) beginEdit_(parameter);
    if (write_) write_(parameter, *plain);
    if (!inDrag && endEdit_) endEdit_(parameter);
    damageParameter(parameter);
}

void Editor::startDrag(int32_t control, double y, bool fine) {
    endDrag();
    dragged_ = control;
    dragStartY_ = y;
    const int32_t parameter = layout_.controls[static_cast<size_t>(control)].parameter;
    dragStartValue_ = model_.normalized(parameter);
    dragFine_ = fine;
    if (beginEdit_) beginEdit_(parameter);
}

void Editor::endDrag() {
    if (dragged_ < 0) return;
    const int32_t parameter = layout_.controls[static_cast<size_t>(dragged_)].parameter;
    dragged_ = -1;
    if (endEdit_) endEdit_(parameter);
}

void Editor::pointerPressed(double x, double y, unsigned button, unsigned modifiers,
                            unsigned long timeMs) {
    const int32_t control = layout_.controlAt(x, y);
    if (editing_ >= 0 && (button != 1 || control != editing_)) finishEditing(false);
    if (control < 0) return;
    const ControlSlot& slot = layout_.controls[static_cast<size_t>(control)];
    const int32_t parameter = slot.parameter;
    const bool fine = (modifiers & kShiftMask) != 0;
    if (button == 4 || button == 5) {
        wheel(control, button == 4 ? 1 : -1, fine);
        return;
    }
    if (button != 1) return;

    const bool doubleClick = control == lastPressed_ && timeMs - lastPressMs_ <= kDoubleClickMs;
    lastPressed_ = doubleClick ? -1 : control;
    lastPressMs_ = timeMs;
    if (doubleClick) {
        endDrag();
        finishEditing(false);
        apply(parameter, model_.setDefault(parameter));
        return;
    }
    if (layout_.onValueText(control, x, y)) {
        startEditing(control);
        return;
    }
    switch (slot.kind) {
        case WidgetKind::Knob:
            startDrag(control, y, fine);
            break;
        case WidgetKind::Switch:
            apply(parameter, model_.step(parameter, 1));
            break;
        case WidgetKind::Choice: {
            const int32_t rows = model_.positions(parameter);
            const int32_t row = layout_.choiceRowAt(control, rows, x, y);
            if (row >= 0) {
                apply(parameter, model_.select(parameter, row));
            } else {
                apply(parameter, model_.step(parameter, 1));
            }
            break;
        }
    }
}

void Editor::pointerReleased(double, double, unsigned button) {
    if (button == 1) endDrag();
}

void Editor::pointerMoved(double x, double y, unsigned modifiers) {
    const int32_t control = layout_.controlAt(x, y);
    if (control != hovered_) {
        damageControl(hovered_);
        damageControl(control);
        hovered_ = control;
    }
    if (dragged_ < 0) return;
    const int32_t parameter = layout_.controls[static_cast<size_t>(dragged_)].parameter;
    const bool fine = (modifiers & kShiftMask) != 0;
    if (fine != dragFine_) {
        // Shift pressed or let go mid-drag: carry on from where the knob is.
        dragFine_ = fine;
        dragStartY_ = y;
        dragStartValue_ = model_.normalized(parameter);
        return;
    }
    const double travel = kDragTravel * layout_.scale * (fine ? kFineFactor : 1.0);
    const double target = dragStartValue_ + (dragStartY_ - y) / travel;
    const float normalized = static_cast<float>(std::min(std::max(target, 0.0), 1.0));
    if (normalized == model_.normalized(parameter)) return;
    apply(parameter, model_.setNormalized(parameter, normalized));
}

void Editor::pointerLeft() {
    if (hovered_ != -1) {
        damageControl(hovered_);
        hovered_ = -1;
    }
}

void Editor::wheel(int32_t control, int32_t direction, bool fine) {
    const int32_t parameter = layout_.controls[static_cast<size_t>(control)].parameter;
    const int32_t count = model_.positions(parameter);
    if (count > 0) {
        // Stepped: the next name up or down, stopping at either end.
        const int32_t next =
            std::min(std::max(model_.position(parameter) + direction, 0), count - 1);
        if (next != model_.position(parameter)) {
            apply(parameter, model_.select(parameter, next));
        }
        return;
    }
    const float step = fine ? kWheelStep / static_cast<float>(kFineFactor) : kWheelStep;
    const float target =
        std::min(std::max(model_.normalized(parameter) + direction * step, 0.0f), 1.0f);
    apply(parameter, model_.setNormalized(parameter, target));
}

void Editor::startEditing(int32_t control) {
    endDrag();
    editing_ = control;
    typed_.clear();
    if (window_) window_->takeKeyboard(true);
    damageControl(control);
}

void Editor::finishEditing(bool accept) {
    if (editing_ < 0) return;
    const int32_t parameter = layout_.controls[static_cast<size_t>(editing_)].parameter;
    damageControl(editing_);
    editing_ = -1;
    if (window_) window_->takeKeyboard(false);
    if (!accept) return;
    // A text that names no value leaves the control as it was.
    apply(parameter, model_.setText(parameter, typed_.c_str()));
}

void Editor::keyPressed(unsigned long keysym, const char* text) {
    if (editing_ < 0) return;
    if (keysym == XK_Return || keysym == XK_KP_Enter) {
        finishEditing(true);
    } else if (keysym == XK_Escape) {
        finishEditing(false);
    } else if (keysym == XK_BackSpace) {
        if (!typed_.empty()) typed_.pop_back();
        damageControl(editing_);
    } else if (text != nullptr && text[0] != '\0' && typed_.size() < kMaxTypedLength) {
        for (const char* c = text; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7f) typed_ += *c;
        }
        damageControl(editing_);
    }
}

void Editor::queueTiles(const DeviceRect& area) {
    if (area.w <= 0 || area.h <= 0) return;
    const double cellWidth = layout_.controls.empty() ? 80.0 : layout_.controls.front().cell.w;
    const int tileWidth = std::max(16, static_cast<int>(std::floor(cellWidth * layout_.scale)));
    for (int y = area.y; y < area.y + area.h; y += kTileHeight) {
        const int h = std::min(kTileHeight, area.y + area.h - y);
        for (int x = area.x; x < area.x + area.w; x += tileWidth) {
            pending_.push_back(DeviceRect{x, y, std::min(tileWidth, area.x + area.w - x), h});
        }
    }
}

int64_t Editor::drawingCost(const DeviceRect& tile) const {
    // The rows of each control's widget, and of the plot, that the tile meets.
    const auto shapeRows = [&tile](const DeviceRect& shape) -> int64_t {
        const int x0 = std::max(tile.x, shape.x), x1 = std::min(tile.x + tile.w, shape.x + shape.w);
        const int y0 = std::max(tile.y, shape.y), y1 = std::min(tile.y + tile.h, shape.y + shape.h);
        return x1 > x0 && y1 > y0 ? y1 - y0 : 0;
    };
    int64_t rows = 0;
    for (const ControlSlot& slot : layout_.controls) {
        const int64_t crossed = shapeRows(toDevice(slot.widget));
        rows += slot.kind == WidgetKind::Knob ? crossed : crossed / 2;
    }
    // The plot's lines are mostly upright or on whole pixels: few of its
    // rows are composited one by one.
    rows += shapeRows(toDevice(layout_.curve)) / 4;
    return kCostPerPixel * tile.w * tile.h + kCostPerShapeRow * rows;
}

void Editor::damage(const Rect& logical) {
    damaged_.push_back(logical);
}

void Editor::damageControl(int32_t control) {
    if (control < 0 || static_cast<size_t>(control) >= layout_.controls.size()) return;
    damage(layout_.controls[static_cast<size_t>(control)].cell);
}

void Editor::damageParameter(int32_t parameter) {
    for (size_t i = 0; i < layout_.controls.size(); ++i) {
        if (layout_.controls[i].parameter == parameter) damageControl(static_cast<int32_t>(i));
    }
    // The threshold line and the faded curve follow the settings too.
    damage(curveArea());
}

Rect Editor::curveArea() const {
    // The plot with its axis labels (left, above and below it).
    const Rect& plot = layout_.curve;
    return Rect{plot.x - 34.0, plot.y - 20.0, plot.w + 38.0, plot.h + 50.0};
}

Rect Editor::meterArea() const {
    // The bar, its "GR" title above, its scale and its reading below.
    const Rect& bar = layout_.meter;
    const double left = std::min(bar.x, layout_.meterValue.x) - 12.0;
    const double right = std::max(layout_.meterScale.x + layout_.meterScale.w,
                                  layout_.meterValue.x + layout_.meterValue.w) +
                         12.0;
    const double top = bar.y - 20.0;
    const double bottom =
        std::max(bar.y + bar.h, layout_.meterValue.y + layout_.meterValue.h) + 4.0;
    return Rect{left, top, right - left, bottom - top};
}

DeviceRect Editor::toDevice(const Rect& logical) const {
    // Outward to whole pixels, so anti-aliased edges are redrawn whole.
    const double x0 = std::floor(layout_.offsetX + layout_.scale * logical.x) - 1.0;
    const double y0 = std::floor(layout_.offsetY + layout_.scale * logical.y) - 1.0;
    const double x1 = std::ceil(layout_.offsetX + layout_.scale * (logical.x + logical.w)) + 1.0;
    const double y1 = std::ceil(layout_.offsetY + layout_.scale * (logical.y + logical.h)) + 1.0;
    return DeviceRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                      static_cast<int>(y1 - y0)};
}

double Editor::thresholdInputDb() const {
    const float thresholdDb = tarn::thresholdDbOf(model_.plain(tarn::kThreshold));
    return static_cast<double>(thresholdDb) - model_.plain(tarn::kInput);
}

void Editor::paint(cairo_t* cr) {
    setColour(cr, kWell);
    cairo_paint(cr);
    cairo_translate(cr, layout_.offsetX, layout_.offsetY);
    cairo_scale(cr, layout_.scale, layout_.scale);
    // What lies outside the area being drawn is skipped, not just clipped:
    // laying out its texts would cost as much as drawing them.
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const auto visible = [&](const Rect& r) {
        return r.x < x1 && x0 < r.x + r.w && r.y < y1 && y0 < r.y + r.h;
    };
    setColour(cr, kPanel);
    cairo_rectangle(cr, 0.0, 0.0, kDesignWidth, kDesignHeight);
    cairo_fill(cr);

    if (visible(layout_.header)) {
        setColour(cr, kWell);
        cairo_rectangle(cr, layout_.header.x, layout_.header.y, layout_.header.w, layout_.header.h);
        cairo_fill(cr);
        drawText(cr, Rect{12.0, 0.0, 200.0, layout_.header.h}, "TARNCOMP", 13.0, Align::Left, kInk,
                 true);
        drawText(cr, Rect{100.0, 0.0, 300.0, layout_.header.h}, "stereo valve-style compressor",
                 10.0, Align::Left, kMuted);
    }

    for (size_t i = 0; i < layout_.controls.size(); ++i) {
        const ControlSlot& slot = layout_.controls[i];
        if (!visible(slot.cell)) continue;
        const int32_t parameter = slot.parameter;
        const zor::ParameterInfo& info = model_.info(parameter);
        ControlLook look;
        look.name = info.name;
        look.valueText = model_.valueText(parameter);
        if (!info.unit.empty()) look.valueText += " " + info.unit;
        look.normalized = model_.normalized(parameter);
        look.on = slot.kind == WidgetKind::Switch && model_.position(parameter) != 0;
        look.names = info.choices;
        look.position = model_.position(parameter);
        look.hovered = static_cast<int32_t>(i) == hovered_ || static_cast<int32_t>(i) == dragged_;
        look.editing = static_cast<int32_t>(i) == editing_;
        look.typed = typed_;
        drawControl(cr, slot, look);
    }
    if (visible(curveArea())) {
        drawStaticCurve(cr, layout_.curve, curve_.points(), thresholdInputDb(), curve_.measuring());
    }
    if (visible(meterArea())) {
        drawGrMeter(cr, layout_, meter_, GrMeter::readingText(meter_.reductionDb()));
    }
}

}  // namespace tarnui
