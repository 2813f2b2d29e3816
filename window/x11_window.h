// X11Window: the window itself. It opens its own connection to the X
// server, creates its window inside the host's (or as a top-level window
// when the host gives no parent), turns X events into calls on
// WindowEvents, and paints through cairo with the whole frame drawn off
// screen first, so nothing flickers. It needs a TrueColor visual of 24
// bits (what X servers offer by default); on any other it draws nothing.
// Events are read only when pump() is called, from the host's idle call.
// UI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>

// Xlib's types, declared here so that its macros (None, Bool, ...) stay out
// of every file that includes this one.
struct _XDisplay;
struct _XGC;
union _XEvent;

namespace tarnui {

// The Shift modifier bit as X reports it (Xlib's ShiftMask).
constexpr unsigned kShiftMask = 1u << 0;

class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // button: 1 left, 2 middle, 3 right, 4/5 wheel up/down; time in ms.
    virtual void pointerPressed(double x, double y, unsigned button, unsigned modifiers,
                                unsigned long timeMs) = 0;
    virtual void pointerReleased(double x, double y, unsigned button) = 0;
    virtual void pointerMoved(double x, double y, unsigned modifiers) = 0;
    virtual void pointerLeft() = 0;
    // keysym and the text it types ("" for keys that type nothing).
    virtual void keyPressed(unsigned long keysym, const char* text) = 0;
    virtual void resized(int width, int height) = 0;
    virtual void exposed() = 0;
};

class X11Window {
public:
    explicit X11Window(WindowEvents& events);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // parent 0: a top-level window of its own. False when the display
    // cannot be opened.
    bool open(unsigned long parent, int width, int height, const char* title);
    unsigned long id() const { return window_; }
    // The connection's file descriptor, -1 before open().
    int connectionFd() const;
    int width() const { return width_; }
    int height() const { return height_; }
    // The window manager asked a top-level window to close.
    bool closeRequested() const { return closeRequested_; }

    // Handles every event that has arrived.
    void pump();
    void paint(const std::function<void(cairo_t*)>& draw);
    void resize(int width, int height);
    // Keys are taken only while a value is typed: otherwise they reach the
    // host's window, whose shortcuts keep working with the pointer over ours.
    void takeKeyboard(bool take);
    void setVisible(bool visible);

private:
    void handle(::_XEvent& event);

    WindowEvents& events_;
    ::_XDisplay* display_ = nullptr;
    unsigned long window_ = 0;        // an X Window
    unsigned long deleteWindow_ = 0;  // an X Atom
    ::_XGC* gc_ = nullptr;
    cairo_surface_t* surface_ = nullptr;  // the frame drawn off screen
    int width_ = 0;
    int height_ = 0;
    bool closeRequested_ = false;
};

}  // namespace tarnui
