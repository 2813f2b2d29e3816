// XErrorScope: keeps the X errors of the window's own connection away from
// the host.
//
// Xlib reports a failed request to one error handler for the whole process,
// and its default handler ends the process. The window has an X connection
// of its own, and Xlib reads that connection (and so reports its errors)
// only inside calls the window makes. Each of the window's entry points
// therefore holds an XErrorScope while it talks to X: for that time the
// process's handler is one that counts errors on the window's connection
// and passes every other connection's errors on to the handler that was
// installed before (the host's, or Xlib's default), so the host sees its own
// errors as it always did. The previous handler is put back when the scope
// ends.
//
// Scopes may nest (two windows in one host, one calling into the other's
// code is not possible, but an entry point may call another); the innermost
// one counts. UI thread only, like every Xlib call of the window.
#pragma once

struct _XDisplay;

namespace tarnui {

class XErrorScope {
public:
    explicit XErrorScope(::_XDisplay* display);
    ~XErrorScope();
    XErrorScope(const XErrorScope&) = delete;
    XErrorScope& operator=(const XErrorScope&) = delete;

    // How many errors the window's connection reported in this scope.
    int errors() const { return errors_; }
    // Waits until the server has answered every request sent so far, so that
    // their errors have been counted.
    void sync();

    // The process's handler while a scope is in force (error: an
    // XErrorEvent); for x_error_scope.cpp only.
    static int dispatch(::_XDisplay* display, void* error);

private:
    ::_XDisplay* display_;
    XErrorScope* outer_;
    void* previousHandler_;
    int errors_ = 0;
};

}  // namespace tarnui
