// Editor: TarnComp's window as a whole. It holds the window's copy of the
// controls, the meter and the curve, turns the user's pointer and keyboard
// into port writes, takes the host's port events, and repaints on the
// host's idle call when something changed.
//
// What the user can do:
// - drag a knob up or down (Shift for fine steps), or turn the wheel on it;
// - double-click any control to return it to its default;
// - click a switch to toggle it; click a choice's name to pick it (the
//   wheel steps through the names);
// - click a value to type one; Enter takes it as the host's text entry
//   would, Escape leaves it.
//
// UI thread only; it never blocks on the plug-in (port writes go through
// the host's write function).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lv2/ui/control_model.h"
#include "lv2/ui/curve_model.h"
#include "lv2/ui/gr_meter.h"
#include "lv2/ui/layout.h"
#include "lv2/ui/x11_window.h"

namespace tarnui {

// Writes a plain value to one of the plug-in's input control ports.
using PortWrite = std::function<void(uint32_t port, float plain)>;

class Editor final : public WindowEvents {
public:
    Editor(PortWrite write, double scaleFactor);
    ~Editor() override;

    // The window inside `parent` (0: a top-level window) at the design size
    // times the scale factor. False without an X display.
    bool open(unsigned long parent);
    unsigned long windowId() const;
    int width() const;
    int height() const;

    // The host's port event: a plain value of a control port.
    void portEvent(uint32_t port, float value);
    // The host's idle call: events, curve, repaint. False once the window
    // was closed by its user (top-level windows only).
    bool idle();
    // The host asks for another size.
    void resize(int width, int height);
    // A host without a window of its own shows and hides ours.
    void setVisible(bool visible);

    // For tests: the state the window shows.
    const ControlModel& controls() const { return model_; }
    const GrMeter& meter() const { return meter_; }
    const Layout& layout() const { return layout_; }

    // WindowEvents
    void pointerPressed(double x, double y, unsigned button, unsigned modifiers,
                        unsigned long timeMs) override;
    void pointerReleased(double x, double y, unsigned button) override;
    void pointerMoved(double x, double y, unsigned modifiers) override;
    void pointerLeft() override;
    void keyPressed(unsigned long keysym, const char* text) override;
    void resized(int width, int height) override;
    void exposed() override;

private:
    // Writes a value the window stored to the parameter's port.
    void apply(int32_t parameter, std::optional<float> plain);
    void wheel(int32_t control, int32_t direction, bool fine);
    void startEditing(int32_t control);
    void finishEditing(bool accept);
    void paint(cairo_t* cr);
    double thresholdInputDb() const;

    PortWrite write_;
    double scaleFactor_;
    ControlModel model_;
    GrMeter meter_;
    CurveModel curve_;
    Layout layout_;
    std::unique_ptr<X11Window> window_;
    bool dirty_ = true;
    // The settings at the previous idle call.
    std::vector<float> settledValues_;

    int32_t hovered_ = -1;
    // A drag in progress: the control, where it started and from which value.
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
