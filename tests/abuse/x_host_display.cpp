/*
 * Runs one named case of a plug-in host and judges it by the X errors that reach the host.
 * runMatrix picks the case, loads the module, opens the display with a counting error handler,
 * runs the case and closes up; the verdict comes from closeHostDisplay. Xlib keeps one error
 * handler for the whole process, so errors on connections a plug-in opens itself count too, unless
 * it installs a handler of its own. g_errors and g_hostName are shared by all these steps.
 */
#include "abuse/x_host_display.h"

#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace abusehost {
namespace {

const char* g_hostName = "abuse-host";
int g_errors = 0;

// Returning keeps the process alive, where Xlib's default handler would exit at the first error.
int countError(Display* display, XErrorEvent* error) {
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: the host's handler saw: %s (request %d)\n", g_hostName, text,
                 error->request_code);
    ++g_errors;
    return 0;
}

// The command line: the case to run, or null with the exit status.
const Case* chooseCase(int argc, char** argv, const Case* cases, int count, const char* hostName,
                       int& status) {
    // 2 stands for a wrong call or an unknown case; only a completed list turns it into 0.
    status = 2;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BINARY list|CASE\n", hostName);
        return nullptr;
    }
    const bool list = std::strcmp(argv[2], "list") == 0;
    for (int i = 0; i < count; ++i) {
        if (list) std::printf("%s\n", cases[i].name);
        if (!list && std::strcmp(argv[2], cases[i].name) == 0) return &cases[i];
    }
    if (list) {
        status = 0;
    } else {
        std::fprintf(stderr, "%s: no case '%s'\n", hostName, argv[2]);
    }
    return nullptr;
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

void makeHostError(Display* display) {
    // Requests fail asynchronously: the XSync makes the server's BadWindow reach the handler
    // before this returns.
    XMapWindow(display, 0x7ffffff0);  // no such window
    XSync(display, False);
}

bool hostSawItsOwnError(Display* display, const char* hostName) {
    XSync(display, False);
    // Exactly one is expected: 0 means the handler was not in place, 2 or more that foreign errors
    // came along. Resetting the count keeps the deliberate error out of the final verdict.
    if (g_errors != 1) {
        std::fprintf(stderr, "%s: the host's own error was seen %d times\n", hostName, g_errors);
        return false;
    }
    g_errors = 0;
    return true;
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
        // A window whose depth differs from its parent's can't inherit colormap or border from the
        // root; without both set here the server answers BadMatch.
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
    // Brings in errors still on their way before the count is read.
    XSync(display, False);
    // Xlib has no call that just reads the handler, so setting the default one returns what was
    // installed, for the comparison below.
    const XErrorHandler handler = XSetErrorHandler(nullptr);
    XCloseDisplay(display);
    int status = 0;
    // The checks don't exclude each other: each one that fails prints its line, and any of them
    // makes the status 1.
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

int runMatrix(int argc, char** argv, const MatrixHost& host, Display*& display) {
    int status = 0;
    const Case* chosen = chooseCase(argc, argv, host.cases, host.count, host.name, status);
    if (chosen == nullptr) return status;
    if (std::getenv("TARNCOMP_UI_ABUSE_KEEP_LOADED") != nullptr) {
        // The handle is never closed, so the library stays mapped after host.unload(), which lets
        // a case be run with and without its code really leaving the process.
        dlopen(host.codeFile(argv[1]).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!host.load(argv[1])) return 1;
    // The host's handler, in place before any window is made.
    display = openHostDisplay(host.name);
    if (display == nullptr) return 1;
    const bool ran = chosen->run();
    status = closeHostDisplay(display, host.name, argv[2], ran);
    host.unload();
    return status;
}

}  // namespace abusehost
