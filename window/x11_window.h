// X11Window: the window itself. It opens its own connection to the X
// server, creates its window inside the host's (or as a top-level window
// when the host gives no parent), turns X events into calls on
// WindowEvents, and paints through cairo with the whole frame drawn off
// screen first, so nothing flickers.
//
// It behaves in someone else's process:
// - it picks its visual (24-bit TrueColor), depth and colormap itself, so it
//   works inside parents of any depth (24, or 32 as compositing hosts use)
//   and draws with its own visual;
// - every call that talks to X holds an XErrorScope, so an error on its
//   connection (the host destroyed the parent first, say) never reaches the
//   host's error handler, while the host's own errors still do;
// - the frame it draws is at most kMaxFrameWidth x kMaxFrameHeight, centred
//   in a larger window on the background colour, so a huge size costs no
//   more than a full screen.
// Events are read only when pump() is called, from the host's idle call.
// UI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

// Xlib's types, declared here so that its macros (None, Bool, ...) stay out
// of every file that includes this one.
struct _XDisplay;
struct _XGC;
union _XEvent;

namespace tarnui {

// The Shift modifier bit as X reports it (Xlib's ShiftMask).
constexpr unsigned kShiftMask = 1u << 0;

// The largest frame drawn: a 4K screen.
constexpr int kMaxFrameWidth = 3840;
constexpr int kMaxFrameHeight = 2160;

// An area of the frame in its pixels.
struct DeviceRect {
    int x, y, w, h;
};

class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    // Positions are in the frame's pixels; button: 1 left, 2 middle,
    // 3 right, 4/5 wheel up/down; time in ms.
    virtual void pointerPressed(double x, double y, unsigned button, unsigned modifiers,
                                unsigned long timeMs) = 0;
    virtual void pointerReleased(double x, double y, unsigned button) = 0;
    virtual void pointerMoved(double x, double y, unsigned modifiers) = 0;
    virtual void pointerLeft() = 0;
    // keysym and the text it types ("" for keys that type nothing).
    virtual void keyPressed(unsigned long keysym, const char* text) = 0;
    // The keyboard went elsewhere (another window was clicked or chosen).
    virtual void focusLost() = 0;
    // The frame's size changed.
    virtual void resized(int width, int height) = 0;
    virtual void exposed() = 0;
};

class X11Window {
public:
    explicit X11Window(WindowEvents& events);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    // parent 0: a top-level window of its own. minWidth x minHeight is the
    // smallest size it asks a window manager or host for. False when the
    // display cannot be opened or has no 24-bit TrueColor visual.
    bool open(unsigned long parent, int width, int height, int minWidth, int minHeight,
              const char* title);
    unsigned long id() const { return window_; }
    // The connection's file descriptor, -1 before open().
    int connectionFd() const;
    // The frame's size (the window's, up to the largest frame).
    int width() const { return frameWidth_; }
    int height() const { return frameHeight_; }
    // The window's own size.
    int windowWidth() const { return windowWidth_; }
    int windowHeight() const { return windowHeight_; }
    // The window manager asked a top-level window to close.
    bool closeRequested() const { return closeRequested_; }

    // Handles every event that has arrived.
    void pump();
    // Draws the frame and shows it: all of it, or only the areas given
    // (the drawing is clipped to them, and only they are sent).
    void paint(const std::function<void(cairo_t*)>& draw, const std::vector<DeviceRect>& areas);
    void resize(int width, int height);
    // Keys are taken only while a value is typed: otherwise they reach the
    // host's window, whose shortcuts keep working with the pointer over ours.
    void takeKeyboard(bool take);
    void setVisible(bool visible);

private:
    void handle(::_XEvent& event);
    void setWindowSize(int width, int height);
    void close();

    WindowEvents& events_;
    ::_XDisplay* display_ = nullptr;
    void* visual_ = nullptr;          // an Xlib Visual*
    unsigned long colormap_ = 0;      // an X Colormap
    unsigned long window_ = 0;        // an X Window
    unsigned long deleteWindow_ = 0;  // an X Atom
    ::_XGC* gc_ = nullptr;
    cairo_surface_t* surface_ = nullptr;  // the frame drawn off screen
    unsigned char* pixels_ = nullptr;     // its pixels
    int windowWidth_ = 0;
    int windowHeight_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    bool keyboardTaken_ = false;
    bool windowGone_ = false;  // destroyed with its parent
    bool closeRequested_ = false;
};

}  // namespace tarnui
