/*
 * Opens an X11 window on a display connection of its own, inside a host's parent window or on the
 * root, and turns its X events into WindowEvents calls. open() comes first; the other methods
 * return early while there is no display or surface. Nothing arrives by itself: the caller runs
 * pump(), which drains the queue through handle(). resize() only asks the server, and the new size
 * takes effect when handle() sees the ConfigureNotify.
 */
#include "lv2/ui/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

namespace tarnui {

// Event state bits go to WindowEvents unchanged, so the constant shared with code that doesn't
// include Xlib must equal Xlib's own.
static_assert(kShiftMask == ShiftMask, "the Shift bit is Xlib's");

X11Window::X11Window(WindowEvents& events) : events_(events) {}

X11Window::~X11Window() {
    // The cairo surface draws through display_, so it has to go before the connection closes.
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (display_ != nullptr) {
        if (window_ != 0) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
}

bool X11Window::open(unsigned long parent, int width, int height, const char* title) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    const int screen = DefaultScreen(display_);
    const Window parentWindow = parent != 0 ? parent : RootWindow(display_, screen);
    width_ = width;
    height_ = height;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, screen);
    // handle() only sees what is selected here: a new case there needs its mask added, except
    // ClientMessage, which arrives without one.
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask;
    window_ = XCreateWindow(display_, parentWindow, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display_, window_, title);
    // Only a top-level window gets a close button from the window manager. With this protocol set,
    // closing arrives as a ClientMessage instead of the connection being cut.
    if (parent == 0) {
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        Atom protocols[] = {deleteWindow_};
        XSetWMProtocols(display_, window_, protocols, 1);
    }
    // Where a host asks its own window to follow ours, it reads the hints.
    XSizeHints hints{};
    // The opening size is the base and a quarter of it the minimum: 800 by 400 gives 200 by 100.
    hints.flags = PBaseSize | PMinSize;
    hints.min_width = width / 4;
    hints.min_height = height / 4;
    hints.base_width = width;
    hints.base_height = height;
    XSetWMNormalHints(display_, window_, &hints);
    surface_ = cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), width,
                                         height);
    XMapWindow(display_, window_);
    XFlush(display_);
    return true;
}

void X11Window::pump() {
    if (display_ == nullptr) return;
    // XNextEvent blocks on an empty queue, so XPending is asked before each call and pump()
    // returns once nothing is waiting.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void X11Window::handle(_XEvent& event) {
    switch (event.type) {
        case Expose:
            // The count tells how many Expose events still follow; waiting for 0 turns a series of
            // exposed rectangles into one repaint.
            if (event.xexpose.count == 0) events_.exposed();
            break;
        case ConfigureNotify:
            // ConfigureNotify also comes for moves, which leave the size alone. Cairo isn't told
            // of a window's new size, so the surface is updated before resized(), which may then
            // paint at once.
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
                cairo_xlib_surface_set_size(surface_, width_, height_);
                events_.resized(width_, height_);
            }
            break;
        case ButtonPress:
            events_.pointerPressed(event.xbutton.x, event.xbutton.y, event.xbutton.button,
                                   event.xbutton.state, event.xbutton.time);
            break;
        case ButtonRelease:
            events_.pointerReleased(event.xbutton.x, event.xbutton.y, event.xbutton.button);
            break;
        case MotionNotify:
            events_.pointerMoved(event.xmotion.x, event.xmotion.y, event.xmotion.state);
            break;
        case LeaveNotify:
            events_.pointerLeft();
            break;
        case KeyPress: {
            char text[16] = {};
            KeySym keysym = 0;
            // One byte is held back for the terminator. Keys without text, such as the arrows,
            // give length 0 and an empty string, and are told apart by the keysym.
            const int length = XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
            text[length > 0 ? length : 0] = '\0';
            events_.keyPressed(keysym, text);
            break;
        }
        case ClientMessage:
            if (deleteWindow_ != 0 &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
                closeRequested_ = true;
            }
            break;
        default:
            break;
    }
}

void X11Window::paint(const std::function<void(cairo_t*)>& draw) {
    if (surface_ == nullptr) return;
    cairo_t* cr = cairo_create(surface_);
    // The drawing goes to an off-screen group and reaches the window in a single paint, so
    // half-drawn states don't flicker.
    cairo_push_group(cr);
    draw(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    XFlush(display_);
}

void X11Window::resize(int width, int height) {
    // X refuses a window with a zero width or height, and a negative one would turn huge in the
    // unsigned cast.
    if (display_ == nullptr || width < 1 || height < 1) return;
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void X11Window::setVisible(bool visible) {
    if (display_ == nullptr) return;
    if (visible) {
        XMapRaised(display_, window_);
    } else {
        XUnmapWindow(display_, window_);
    }
    XFlush(display_);
}

void X11Window::takeKeyboardFocus() {
    if (display_ == nullptr) return;
    // Should this window stop being viewable, the focus goes back to its parent.
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XFlush(display_);
}

}  // namespace tarnui
