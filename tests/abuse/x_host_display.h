// What the window's host-abuse hosts share: the host's X connection with
// the host's own error handler installed before any window opens, parent
// windows as hosts make them, and the verdict at the end of a case.
// Each format's abuse host (LV2, VST 3) loads its binary and runs its own
// table of cases on top of this.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace abusehost {

// One case of a matrix: run() returns false when the case could not run to
// its end.
struct Case {
    const char* name;
    bool (*run)();
};

// The host's connection ($DISPLAY), with the host's counting error handler
// in place; null, with a message, when there is no X server.
Display* openHostDisplay(const char* hostName);

// The host's own bad request (mapping a window that does not exist), sent
// and waited for while the plug-in's window is open: the window's error
// handling must let it through to the host's handler.
void makeHostError(Display* display);
// After makeHostError: true when the host's handler saw that one error
// (then forgotten); otherwise false, saying how many it saw.
bool hostSawItsOwnError(Display* display, const char* hostName);

// A mapped parent window as hosts make them: the root's default visual
// (depth 24), or an ARGB visual of depth 32 as compositing hosts use.
// 0 when the server has no such visual.
Window makeParent(Display* display, int depth);

// What a format's matrix host gives runMatrix: its name, its table, and how
// it loads and unloads the binary under test.
struct MatrixHost {
    const char* name;
    const Case* cases;
    int count;
    // The file the binary's code is in (the one dlopen loads).
    std::string (*codeFile)(const char* binary);
    // False, with a message, when the binary cannot be loaded.
    bool (*load)(const char* binary);
    void (*unload)();
};

// A matrix host's whole run. `HOST BINARY list` prints the names of the
// cases; `HOST BINARY CASE` loads the binary, opens the host's display with
// its handler (in `display`, for the cases), runs the case, gives the
// verdict of closeHostDisplay and unloads. Under valgrind
// (TARNCOMP_UI_ABUSE_KEEP_LOADED set) the binary's code stays loaded past
// the end, so that the leak report can still name the libraries (fontconfig's
// caches for the process) it brought in: one more reference than the host's.
// Returns the exit status: 2 for a bad command line or an unknown case.
int runMatrix(int argc, char** argv, const MatrixHost& host, Display*& display);

// Ends the case: flushes, takes the host's handler back and closes the
// display. Returns the exit status: 0 when the case ran to its end, no X
// error reached the host and the host's handler was still in place.
int closeHostDisplay(Display* display, const char* hostName, const char* caseName, bool ran);

}  // namespace abusehost
