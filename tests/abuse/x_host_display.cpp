#include "abuse/x_host_display.h"

#include <X11/Xutil.h>

#include <cstdio>

namespace abusehost {
namespace {

const char* g_hostName = "abuse-host";
int g_errors = 0;

int countError(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: the host's handler saw: %s (request %d)\n", g_hostName, text,
                 error->request_code);
    ++g_errors;
    return 0;
}

}  // namespace

Display* openHostDisplay(const char* hostName) {
    g_hostName = hostName;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: no X display\n", hostName);
        return nullptr;
    }
    XSetErrorHandler(countError);
    return display;
}

int hostErrors() {
    return g_errors;
}

void forgetHostErrors() {
    g_errors = 0;
}

Window makeParent(Display* display, int depth) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Window parent = 0;
    if (depth == 32) {
        XVisualInfo info{};
        if (XMatchVisualInfo(display, screen, 32, TrueColor, &info) == 0) {
            std::fprintf(stderr, "%s: the X server has no depth-32 visual\n", g_hostName);
            return 0;
        }
        XSetWindowAttributes attributes{};
        attributes.colormap = XCreateColormap(display, root, info.visual, AllocNone);
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        parent = XCreateWindow(display, root, 0, 0, 800, 300, 0, 32, InputOutput, info.visual,
                               CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    } else {
        parent = XCreateSimpleWindow(display, root, 0, 0, 800, 300, 0, 0, 0);
    }
    XMapWindow(display, parent);
    XSync(display, False);
    return parent;
}

int closeHostDisplay(Display* display, const char* hostName, const char* caseName, bool ran) {
    XSync(display, False);
    const XErrorHandler handler = XSetErrorHandler(nullptr);
    XCloseDisplay(display);
    int status = 0;
    if (!ran) {
        std::fprintf(stderr, "%s: %s: the case did not run to its end\n", hostName, caseName);
        status = 1;
    }
    if (g_errors != 0) {
        std::fprintf(stderr, "%s: %s: %d X errors reached the host\n", hostName, caseName,
                     g_errors);
        status = 1;
    }
    if (handler != countError) {
        std::fprintf(stderr, "%s: %s: the host's error handler was replaced\n", hostName, caseName);
        status = 1;
    }
    if (status == 0) std::printf("%s: %s: ok\n", hostName, caseName);
    return status;
}

}  // namespace abusehost
