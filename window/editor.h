// Editor: TarnComp's window as a whole. It holds the window's copy of the
// controls, the meter and the curve, turns the user's pointer and keyboard
// into parameter writes (each inside an edit gesture), takes the host's
// parameter values, and repaints on the host's idle call when something
// changed.
//
// Format-neutral: it speaks in parameter indices and plain values, and each
// format's glue (LV2 ports, CLAP parameter ids, VST 3 parameter ids) maps
// its own numbers onto them. It runs no thread and no loop of its own: the
// host calls idle() from a timer or its own idle loop, and a host that
// watches file descriptors can watch connectionFd() and call idle() when it
// becomes readable.
//
// What the user can do:
// - drag a knob up or down (Shift for fine steps), or turn the wheel on it;
// - double-click any control to return it to its default;
// - click a switch to toggle it; click a choice's name to pick it (the
//   wheel steps through the names);
// - click a value to type one; Enter takes it as the host's text entry
//   would, Escape leaves it.
//
// UI thread only; it never blocks on the plug-in (writes go through the
// host's write function). The window may be closed, and the Editor
// destroyed, at any time and in any order with the host's own windows.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/control_model.h"
#include "window/curve_model.h"
#include "window/gr_meter.h"
#include "window/layout.h"
#include "window/x11_window.h"

namespace tarnui {

// Writes a plain value of one of the plug-in's parameters (by index).
using ParameterWrite = std::function<void(int32_t parameter, float plain)>;
// The start or the end of one edit the user makes of a parameter (by index).
// Every write comes between the two: a drag begins at the button press and
// ends at its release (or when the window loses the pointer or closes); a
// click, a wheel step, a double-click or a typed value is begin, write, end.
// Hosts make one undo step or one automation touch of it.
using EditGesture = std::function<void(int32_t parameter)>;

class Editor final : public WindowEvents {
public:
    explicit Editor(ParameterWrite write, double scaleFactor = 1.0);
    ~Editor() override;
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Where edits begin and end, for hosts that record them as gestures;
    // either may be empty. Set before the user can touch the window.
    void setEditGestures(EditGesture begin, EditGesture end);

    // The window inside `parent` (0: a top-level window) at the design size
    // times the scale factor. False without an X display.
    bool open(unsigned long parent);
    // Closes the window and its connection; the controls stay, and open()
    // may be called again.
    void close();
    bool isOpen() const;
    // The X window (0 while closed), for hosts that embed it by id.
    unsigned long windowId() const;
    // The file descriptor of the window's own X connection (-1 while
    // closed): readable when events wait, which idle() then handles.
    int connectionFd() const;

    // The size the window opens at: the design size times the scale factor.
    int openingWidth() const;
    int openingHeight() const;
    // The size in device pixels, and the smallest size that is still usable.
    int width() const;
    int height() const;
    int minimumWidth() const;
    int minimumHeight() const;
    // The host's scale factor; values outside 0.25..8 (or not a number)
    // are brought into that range. The window keeps its size: the host
    // resizes it to width() x height() afterwards if it wishes.
    void setScaleFactor(double scaleFactor);
    double scaleFactor() const { return scaleFactor_; }

    // A plain value the host reports for a parameter (automation, presets,
    // the meter the plug-in writes).
    void setParameter(int32_t parameter, float plain);
    // The host's idle or timer call: events, curve, repaint. False once the
    // window was closed by its user (top-level windows only).
    bool idle();
    // The host asks for another size.
    void resize(int width, int height);
    // A host without a window of its own shows and hides ours.
    void setVisible(bool visible);

    // For tests: the state the window shows.
    const ControlModel& controls() const { return model_; }
    const CurveModel& curve() const { return curve_; }
    const GrMeter& meter() const { return meter_; }
    const Layout& layout() const { return layout_; }

    // WindowEvents
    void pointerPressed(double x, double y, unsigned button, unsigned modifiers,
                        unsigned long timeMs) override;
    void pointerReleased(double x, double y, unsigned button) override;
    void pointerMoved(double x, double y, unsigned modifiers) override;
    void pointerLeft() override;
    void keyPressed(unsigned long keysym, const char* text) override;
    void focusLost() override;
    void resized(int width, int height) override;
    void exposed() override;

private:
    // Writes a value the window stored to the host: one edit of its own,
    // or part of the drag in progress on that parameter.
    void apply(int32_t parameter, std::optional<float> plain);
    // Begins and ends the gesture of a knob drag.
    void startDrag(int32_t control, double y, bool fine);
    void endDrag();
    void wheel(int32_t control, int32_t direction, bool fine);
    void startEditing(int32_t control);
    void finishEditing(bool accept);
    void paint(cairo_t* cr);
    // What must be drawn again, in logical units.
    void damage(const Rect& logical);
    // Cuts an area into tiles for the idle calls to draw a few at a time.
    void queueTiles(const DeviceRect& area);
    // An estimate, in instructions, of what drawing a tile costs.
    int64_t drawingCost(const DeviceRect& tile) const;
    void damageControl(int32_t control);
    void damageParameter(int32_t parameter);
    Rect curveArea() const;
    Rect meterArea() const;
    DeviceRect toDevice(const Rect& logical) const;
    double thresholdInputDb() const;

    ParameterWrite write_;
    EditGesture beginEdit_;
    EditGesture endEdit_;
    double scaleFactor_;
    ControlModel model_;
    GrMeter meter_;
    CurveModel curve_;
    Layout layout_;
    std::unique_ptr<X11Window> window_;
    // The whole frame must be drawn (opened, exposed, resized), or only
    // the areas damaged since the last paint.
    bool fullRepaint_ = true;
    std::vector<Rect> damaged_;
    // Areas still to be drawn, in the frame's pixels, a few per call.
    std::deque<DeviceRect> pending_;

    int32_t hovered_ = -1;
    // A drag in progress: the control, where it started and from which
    // value. Its parameter's edit gesture is open while it lasts.
    int32_t dragged_ = -1;
    double dragStartY_ = 0.0;
    float dragStartValue_ = 0.0f;
    bool dragFine_ = false;
    // The last press, to see a second one as a double-click.
    int32_t lastPressed_ = -1;
    unsigned long lastPressMs_ = 0;
    // Text entry: the control whose value is being typed, or -1.
    int32_t editing_ = -1;
    std::string typed_;
};

}  // namespace tarnui
