/*
 * Finds a plug-in's window under its host window, works out where a control is drawn from the same
 * layout code the window has, and sends pointer events there through the server. A test chains the
 * three: the child from onlyChild, the point from controlCentre, both into sendPointer.
 */
#include "abuse/window_pointer.h"

#include "window/control_model.h"
#include "window/layout.h"

namespace abusehost {

Window onlyChild(Display* display, Window parent) {
    Window root = 0, up = 0;
    Window* list = nullptr;
    unsigned count = 0;
    XSync(display, False);
    XQueryTree(display, parent, &root, &up, &list, &count);
    // With several children the choice would be a guess, so that gives 0 just as none does.
    const Window child = count == 1 ? list[0] : 0;
    if (list != nullptr) XFree(list);
    return child;
}

bool controlCentre(int32_t parameter, int width, int height, int& x, int& y) {
    const tarnui::ControlModel controls;
    const tarnui::Layout layout = tarnui::layoutFor(width, height, controls.parameters());
    for (const tarnui::ControlSlot& slot : layout.controls) {
        if (slot.parameter != parameter) continue;
        // From layout units to pixels: offset 10, scale 0.5 and centre 101 give 60.5, cut to 60.
        x = static_cast<int>(layout.offsetX + layout.scale * slot.widget.centreX());
        y = static_cast<int>(layout.offsetY + layout.scale * slot.widget.centreY());
        return true;
    }
    return false;
}

void sendPointer(Display* display, Window window, int type, int x, int y) {
    XEvent event{};
    event.type = type;
    long mask = PointerMotionMask;
    if (type == MotionNotify) {
        event.xmotion.window = window;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.same_screen = True;
    } else {
        event.xbutton.window = window;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        event.xbutton.time = 1000;
        // The server delivers a sent event to clients that selected this mask on the window, so it
        // has to fit the type.
        mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
    }
    XSendEvent(display, window, False, mask, &event);
    XSync(display, False);
}

}  // namespace abusehost
