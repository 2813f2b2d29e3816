#include "window/x_error_scope.h"

#include <X11/Xlib.h>

namespace tarnui {
namespace {

// The innermost scope in force; scopes live on the UI thread's stack.
XErrorScope* innermost = nullptr;

int handleXError(Display* display, XErrorEvent* error) {
    return XErrorScope::dispatch(display, error);
}

}  // namespace

int XErrorScope::dispatch(::_XDisplay* display, void* error) {
    // Any scope of this display counts the error; others' errors go on.
    for (XErrorScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        if (scope->display_ == display) {
            ++scope->errors_;
            return 0;
        }
    }
    XErrorScope* outermost = innermost;
    while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
    const auto previous = outermost != nullptr
                              ? reinterpret_cast<XErrorHandler>(outermost->previousHandler_)
                              : nullptr;
    if (previous != nullptr && previous != handleXError) {
        return previous(display, static_cast<XErrorEvent*>(error));
    }
    return 0;
}

XErrorScope::XErrorScope(::_XDisplay* display) : display_(display), outer_(innermost) {
    previousHandler_ = reinterpret_cast<void*>(XSetErrorHandler(handleXError));
    innermost = this;
}

XErrorScope::~XErrorScope() {
    innermost = outer_;
    const XErrorHandler previous = reinterpret_cast<XErrorHandler>(previousHandler_);
    const XErrorHandler current = XSetErrorHandler(previous);
    // Someone else installed a handler while ours was in force: theirs stays.
    if (current != handleXError) XSetErrorHandler(current);
}

void XErrorScope::sync() {
    if (display_ != nullptr) XSync(display_, False);
}

}  // namespace tarnui
