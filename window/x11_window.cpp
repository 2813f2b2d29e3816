#include "window/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarnui {

static_assert(kShiftMask == ShiftMask, "the Shift bit is Xlib's");

namespace {
constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | LeaveWindowMask;
}  // namespace

X11Window::X11Window(WindowEvents& events) : events_(events) {}

X11Window::~X11Window() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (display_ != nullptr) {
        if (gc_ != nullptr) XFreeGC(display_, gc_);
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
    attributes.event_mask = kEventMask;
    window_ = XCreateWindow(display_, parentWindow, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display_, window_, title);
    if (parent == 0) {
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        Atom protocols[] = {deleteWindow_};
        XSetWMProtocols(display_, window_, protocols, 1);
    }
    // Where a host asks its own window to follow ours, it reads the hints.
    XSizeHints hints{};
    hints.flags = PBaseSize | PMinSize;
    hints.min_width = width / 4;
    hints.min_height = height / 4;
    hints.base_width = width;
    hints.base_height = height;
    XSetWMNormalHints(display_, window_, &hints);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapWindow(display_, window_);
    XFlush(display_);
    return true;
}

int X11Window::connectionFd() const {
    return display_ != nullptr ? ConnectionNumber(display_) : -1;
}

void X11Window::pump() {
    if (display_ == nullptr) return;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void X11Window::handle(_XEvent& event) {
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) events_.exposed();
            break;
        case ConfigureNotify:
            if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
                width_ = event.xconfigure.width;
                height_ = event.xconfigure.height;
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
            const int length = XLookupString(&event.xkey, text, sizeof text - 1, &keysym, nullptr);
            text[length > 0 ? length : 0] = '\0';
            events_.keyPressed(keysym, text);
            break;
        }
        case ClientMessage:
            if (deleteWindow_ != 0 && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
                closeRequested_ = true;
            }
            break;
        default:
            break;
    }
}

void X11Window::paint(const std::function<void(cairo_t*)>& draw) {
    // The frame is drawn into an image in memory and then put on the window
    // whole, so nothing half-drawn is ever seen. (cairo's own Xlib surface
    // would keep a record per X connection that closing it does not free,
    // and each window has a connection of its own.) The image's pixels are
    // 32-bit words 0x00RRGGBB, which is what a 24-bit TrueColor X visual,
    // the usual one, takes as it is.
    Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    const int depth = DefaultDepth(display_, DefaultScreen(display_));
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0x00ff00 || visual->blue_mask != 0x0000ff) {
        return;
    }
    if (surface_ == nullptr || cairo_image_surface_get_width(surface_) != width_ ||
        cairo_image_surface_get_height(surface_) != height_) {
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    }
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    cairo_t* cr = cairo_create(surface_);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);

    XImage* image = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(cairo_image_surface_get_data(surface_)),
                                 static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32,
                                 cairo_image_surface_get_stride(surface_));
    if (image == nullptr) return;
    image->byte_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? LSBFirst : MSBFirst;
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_));
    // The pixels belong to the cairo surface, not to the XImage.
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(display_);
}

void X11Window::resize(int width, int height) {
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

void X11Window::takeKeyboard(bool take) {
    if (display_ == nullptr) return;
    XSelectInput(display_, window_, take ? kEventMask | KeyPressMask : kEventMask);
    if (take) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XFlush(display_);
}

}  // namespace tarnui
