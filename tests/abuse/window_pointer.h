// The user's pointer on TarnComp's window, for tests that drive a built
// plug-in's window through the X server as a user would: where a control
// is drawn, and the button and motion events the server would deliver.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace abusehost {

// The one child window a host window holds (the plug-in's), or 0.
Window onlyChild(Display* display, Window parent);

// The centre of the widget of `parameter` in a window of that size, in the
// window's pixels. False when the window shows no such control.
bool controlCentre(int32_t parameter, int width, int height, int& x, int& y);

// A press, motion or release of button 1 (type ButtonPress, MotionNotify or
// ButtonRelease) at x, y in `window`, sent and synced.
void sendPointer(Display* display, Window window, int type, int x, int y);

}  // namespace abusehost
