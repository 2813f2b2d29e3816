#include "window/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "window/draw_style.h"
#include "window/x_error_scope.h"

namespace tarnui {

static_assert(kShiftMask == ShiftMask, "the Shift bit is Xlib's");

namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | LeaveWindowMask;
// X limits a window's sides to 15 bits.
constexpr int kLargestSide = 32767;

int clampSide(int side) {
    return std::min(std::max(side, 1), kLargestSide);
}

// The background as a pixel of a 24-bit TrueColor visual (0xRRGGBB): what
// shows around a frame smaller than the window, and before the first paint.
unsigned long panelPixel() {
    const auto channel = [](double c) { return static_cast<unsigned long>(c * 255.0 + 0.5); };
    return (channel(kPanel.r) << 16) | (channel(kPanel.g) << 8) | channel(kPanel.b);
}

// The pixel layout cairo's RGB24 images have: 32-bit words 0x00RRGGBB.
bool takesCairoPixels(Display* display, const Visual* visual) {
    if (visual->red_mask != 0xff0000 || visual->green_mask != 0x00ff00 ||
        visual->blue_mask != 0x0000ff) {
        return false;
    }
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == 24) found = formats[i].bits_per_pixel == 32;
    }
    if (formats != nullptr) XFree(formats);
    return found;
}

}  // namespace

X11Window::X11Window(WindowEvents& events) : events_(events) {}

X11Window::~X11Window() {
    close();
}

void X11Window::close() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    std::free(pixels_);
    pixels_ = nullptr;
    if (display_ == nullptr) return;
    {
        // The parent may be gone, and our window with it: any error here is
        // ours to swallow. Closing the connection waits for the server's
        // answers, so their errors arrive inside the scope too.
        XErrorScope scope(display_);
        if (gc_ != nullptr) XFreeGC(display_, gc_);
        if (window_ != 0 && !windowGone_) XDestroyWindow(display_, window_);
        if (colormap_ != 0) XFreeColormap(display_, colormap_);
        XCloseDisplay(display_);
    }
    display_ = nullptr;
    gc_ = nullptr;
    window_ = 0;
    colormap_ = 0;
}

bool X11Window::open(unsigned long parent, int width, int height, int minWidth, int minHeight,
                     const char* title) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    XErrorScope scope(display_);
    const int screen = DefaultScreen(display_);
    // Our own visual, depth and colormap, whatever the parent's are: a
    // window of another depth than its parent is allowed once it names its
    // colormap and border, and then paints with its own visual.
    XVisualInfo info{};
    if (XMatchVisualInfo(display_, screen, 24, TrueColor, &info) == 0 ||
        !takesCairoPixels(display_, info.visual)) {
        close();
        return false;
    }
    visual_ = info.visual;
    const Window root = RootWindow(display_, screen);
    const Window parentWindow = parent != 0 ? parent : root;
    colormap_ = XCreateColormap(display_, root, info.visual, AllocNone);
    windowWidth_ = clampSide(width);
    windowHeight_ = clampSide(height);
    frameWidth_ = std::min(windowWidth_, kMaxFrameWidth);
    frameHeight_ = std::min(windowHeight_, kMaxFrameHeight);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = panelPixel();
    attributes.border_pixel = 0;
    attributes.colormap = colormap_;
    attributes.event_mask = kEventMask;
    window_ = XCreateWindow(display_, parentWindow, 0, 0, static_cast<unsigned>(windowWidth_),
                            static_cast<unsigned>(windowHeight_), 0, 24, InputOutput, info.visual,
                            CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    XStoreName(display_, window_, title);
    if (parent == 0) {
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        Atom protocols[] = {deleteWindow_};
        XSetWMProtocols(display_, window_, protocols, 1);
    }
    // Where a host asks its own window to follow ours, it reads the hints.
    XSizeHints hints{};
    hints.flags = PBaseSize | PMinSize;
    hints.min_width = minWidth;
    hints.min_height = minHeight;
    hints.base_width = width;
    hints.base_height = height;
    XSetWMNormalHints(display_, window_, &hints);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XMapWindow(display_, window_);
    // A parent that is already gone (or not a window) shows here, at once.
    scope.sync();
    if (scope.errors() != 0) {
        windowGone_ = true;
        close();
        return false;
    }
    return true;
}

int X11Window::connectionFd() const {
    return display_ != nullptr ? ConnectionNumber(display_) : -1;
}

void X11Window::pump() {
    if (display_ == nullptr) return;
    XErrorScope scope(display_);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
    }
}

void X11Window::handle(_XEvent& event) {
    const double left = (windowWidth_ - frameWidth_) / 2;
    const double top = (windowHeight_ - frameHeight_) / 2;
    switch (event.type) {
        case Expose:
            if (event.xexpose.count == 0) events_.exposed();
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == window_) {
                setWindowSize(event.xconfigure.width, event.xconfigure.height);
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) windowGone_ = true;
            break;
        case ButtonPress:
            events_.pointerPressed(event.xbutton.x - left, event.xbutton.y - top,
                                   event.xbutton.button, event.xbutton.state, event.xbutton.time);
            break;
        case ButtonRelease:
            events_.pointerReleased(event.xbutton.x - left, event.xbutton.y - top,
                                    event.xbutton.button);
            break;
        case MotionNotify:
            events_.pointerMoved(event.xmotion.x - left, event.xmotion.y - top,
                                 event.xmotion.state);
            break;
        case LeaveNotify:
            events_.pointerLeft();
            break;
        case FocusOut:
            // Grabs during a click within our own window are no loss of focus.
            if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior) {
                events_.focusLost();
            }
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

void X11Window::setWindowSize(int width, int height) {
    windowWidth_ = clampSide(width);
    windowHeight_ = clampSide(height);
    const int frameWidth = std::min(windowWidth_, kMaxFrameWidth);
    const int frameHeight = std::min(windowHeight_, kMaxFrameHeight);
    if (frameWidth != frameWidth_ || frameHeight != frameHeight_) {
        frameWidth_ = frameWidth;
        frameHeight_ = frameHeight;
        events_.resized(frameWidth_, frameHeight_);
    } else {
        events_.exposed();
    }
}

void X11Window::paint(const std::function<void(cairo_t*)>& draw,
                      const std::vector<DeviceRect>& areas) {
    // The frame is drawn into an image in memory and then put on the window,
    // so nothing half-drawn is ever seen. (cairo's own Xlib surface would
    // keep a record per X connection that closing it does not free, and each
    // window has a connection of its own.) The image's pixels are 32-bit
    // words 0x00RRGGBB, which is what the window's 24-bit TrueColor visual
    // takes as it is (checked in open()).
    if (display_ == nullptr || windowGone_) return;
    bool whole = areas.empty();
    if (surface_ == nullptr || cairo_image_surface_get_width(surface_) != frameWidth_ ||
        cairo_image_surface_get_height(surface_) != frameHeight_) {
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
        // A new size comes with a whole repaint from the editor, strip by
        // strip, so the image need not start cleared: its memory comes
        // straight from malloc (fresh pages from the system for a big one),
        // where cairo's own would spend an instruction per byte clearing it.
        std::free(pixels_);
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, frameWidth_);
        pixels_ = static_cast<unsigned char*>(
            std::malloc(static_cast<size_t>(stride) * static_cast<size_t>(frameHeight_)));
        surface_ = pixels_ == nullptr
                       ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, 0, 0)
                       : cairo_image_surface_create_for_data(pixels_, CAIRO_FORMAT_RGB24,
                                                             frameWidth_, frameHeight_, stride);
    }
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    // The areas, cut to the frame; empty ones are dropped.
    std::vector<DeviceRect> shown;
    if (whole) {
        shown.push_back(DeviceRect{0, 0, frameWidth_, frameHeight_});
    } else {
        for (const DeviceRect& a : areas) {
            const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
            const int x1 = std::min(a.x + a.w, frameWidth_), y1 = std::min(a.y + a.h, frameHeight_);
            if (x1 > x0 && y1 > y0) shown.push_back(DeviceRect{x0, y0, x1 - x0, y1 - y0});
        }
        if (shown.empty()) return;
    }
    cairo_t* cr = cairo_create(surface_);
    if (!whole) {
        for (const DeviceRect& a : shown) cairo_rectangle(cr, a.x, a.y, a.w, a.h);
        cairo_clip(cr);
    }
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);

    XErrorScope scope(display_);
    XImage* image =
        XCreateImage(display_, static_cast<Visual*>(visual_), 24, ZPixmap, 0,
                     reinterpret_cast<char*>(cairo_image_surface_get_data(surface_)),
                     static_cast<unsigned>(frameWidth_), static_cast<unsigned>(frameHeight_), 32,
                     cairo_image_surface_get_stride(surface_));
    if (image == nullptr) return;
    image->byte_order = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? LSBFirst : MSBFirst;
    const int left = (windowWidth_ - frameWidth_) / 2;
    const int top = (windowHeight_ - frameHeight_) / 2;
    for (const DeviceRect& a : shown) {
        XPutImage(display_, window_, gc_, image, a.x, a.y, left + a.x, top + a.y,
                  static_cast<unsigned>(a.w), static_cast<unsigned>(a.h));
    }
    // The pixels belong to the cairo surface, not to the XImage.
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(display_);
}

void X11Window::resize(int width, int height) {
    if (display_ == nullptr || windowGone_) return;
    XErrorScope scope(display_);
    XResizeWindow(display_, window_, static_cast<unsigned>(clampSide(width)),
                  static_cast<unsigned>(clampSide(height)));
    XFlush(display_);
}

void X11Window::setVisible(bool visible) {
    if (display_ == nullptr || windowGone_) return;
    XErrorScope scope(display_);
    if (visible) {
        XMapRaised(display_, window_);
    } else {
        XUnmapWindow(display_, window_);
    }
    XFlush(display_);
}

void X11Window::takeKeyboard(bool take) {
    if (display_ == nullptr || windowGone_ || take == keyboardTaken_) return;
    keyboardTaken_ = take;
    XErrorScope scope(display_);
    XSelectInput(display_, window_,
                 take ? kEventMask | KeyPressMask | FocusChangeMask : kEventMask);
    // Focus can only go to a viewable window; an unmapped one fails with
    // BadMatch, which the scope keeps to itself.
    if (take) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XFlush(display_);
}

}  // namespace tarnui
