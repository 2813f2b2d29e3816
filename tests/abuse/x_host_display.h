// What the window's host-abuse hosts share: the host's X connection with
// the host's own error handler installed before any window opens, parent
// windows as hosts make them, and the verdict at the end of a case.
// Each format's abuse host (LV2, VST 3) loads its binary and runs its own
// table of cases on top of this.
#pragma once

#include <X11/Xlib.h>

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

// Errors the host's handler has seen since the display opened (or since
// forgetHostErrors()).
int hostErrors();
void forgetHostErrors();

// A mapped parent window as hosts make them: the root's default visual
// (depth 24), or an ARGB visual of depth 32 as compositing hosts use.
// 0 when the server has no such visual.
Window makeParent(Display* display, int depth);

// Ends the case: flushes, takes the host's handler back and closes the
// display. Returns the exit status: 0 when the case ran to its end, no X
// error reached the host and the host's handler was still in place.
int closeHostDisplay(Display* display, const char* hostName, const char* caseName, bool ran);

}  // namespace abusehost
