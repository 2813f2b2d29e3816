// tarncomp-vst3-abuse: the project's VST 3 host treating TarnComp.vst3's
// editor view the way careless or unusual hosts do, one case per process,
// on the X display of $DISPLAY. A VST 3 view always gets a parent window,
// and its run loop is the host frame's (host/vst3_run_loop.h).
//
//   tarncomp-vst3-abuse BUNDLE list     prints the names of the cases
//   tarncomp-vst3-abuse BUNDLE CASE     runs one case
//
// The host installs its own X error handler before any view is attached. A
// case passes (exit 0) when it runs to its end, the view answered as a view
// must, the host's handler saw no error but the one the host itself causes
// in one case, and the handler is still the host's at the end. A crash or
// Xlib's default handler ends the process on its own. scripts/test-ui-abuse.sh
// runs the table, the 100 attach/removed cycles under valgrind.

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "compressor/parameter_table.h"
#include "host/vst3_host.h"
#include "host/vst3_run_loop.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include "abuse/module_matrix.h"
#include "abuse/x_host_display.h"

namespace {

constexpr const char* kHostName = "tarncomp-vst3-abuse";

Display* g_display = nullptr;
std::unique_ptr<vst3host::Module> g_module;

// One plug-in instance with its editor view in a frame that offers a run
// loop, as a Linux host makes it. The view is released before the
// instance, as hosts do; the frame outlives both.
struct Session {
    vst3host::RunLoopFrame frame;
    std::unique_ptr<vst3host::Plugin> plugin;
    vst3::IPlugView* view = nullptr;

    ~Session() {
        if (view != nullptr) view->release();
    }
};

std::unique_ptr<Session> openSession() {
    auto session = std::make_unique<Session>();
    std::string error;
    session->plugin = vst3host::Plugin::create(*g_module, 0, error);
    if (session->plugin == nullptr) {
        std::fprintf(stderr, "%s: no instance: %s\n", kHostName, error.c_str());
        return nullptr;
    }
    session->view = session->plugin->controller()->createView(vst3::kEditorViewName);
    if (session->view == nullptr) {
        std::fprintf(stderr, "%s: the controller made no view\n", kHostName);
        return nullptr;
    }
    session->view->setFrame(&session->frame);
    return session;
}

bool attach(vst3::IPlugView* view, Window parent) {
    if (parent == 0) return false;
    const bool ok = view->attached(reinterpret_cast<void*>(parent),
                                   vst3::kPlatformTypeX11EmbedWindowID) == vst3::kResultOk;
    if (!ok) std::fprintf(stderr, "%s: attached() was refused\n", kHostName);
    return ok;
}

bool remove(vst3::IPlugView* view) {
    const bool ok = view->removed() == vst3::kResultOk;
    if (!ok) std::fprintf(stderr, "%s: removed() was refused\n", kHostName);
    return ok;
}

// A control the window shows, moved by the host as automation would.
void moveThreshold(Session& session, double normalized) {
    session.plugin->controller()->setParamNormalized(static_cast<vst3::ParamID>(tarn::kThreshold),
                                                     normalized);
}

void destroyParent(Window parent) {
    XDestroyWindow(g_display, parent);
    XSync(g_display, False);
}

// After removed() or release, nothing of the view is left on the run loop.
bool runLoopEmpty(const vst3host::RunLoopFrame& frame) {
    if (frame.eventHandlers() == 0 && frame.timers() == 0) return true;
    std::fprintf(stderr, "%s: the view left %zu handlers and %zu timers on the run loop\n",
                 kHostName, frame.eventHandlers(), frame.timers());
    return false;
}

bool sizeUsable(const vst3::ViewRect& rect, const char* what) {
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width >= 100 && width <= 20000 && height >= 30 && height <= 20000) return true;
    std::fprintf(stderr, "%s: %s: %dx%d\n", kHostName, what, width, height);
    return false;
}

// --- the cases ---------------------------------------------------------

bool inParentOfDepth(int depth) {
    auto session = openSession();
    if (session == nullptr || !attach(session->view, abusehost::makeParent(g_display, depth))) {
        return false;
    }
    moveThreshold(*session, 0.8);
    session->frame.spin(150);
    return remove(session->view) && runLoopEmpty(session->frame);
}
bool depth24() {
    return inParentOfDepth(24);
}
bool depth32() {
    return inParentOfDepth(32);
}

// Many hosts close their own window first.
bool parentDestroyed() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !attach(session->view, parent)) return false;
    session->frame.spin(60);
    destroyParent(parent);
    session->frame.spin(60);
    return remove(session->view) && runLoopEmpty(session->frame);
}

bool parentDestroyedBeforeAnyEvent() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !attach(session->view, parent)) return false;
    destroyParent(parent);
    return remove(session->view) && runLoopEmpty(session->frame);
}

bool parentUnmapped() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !attach(session->view, parent)) return false;
    session->frame.spin(50);
    XUnmapWindow(g_display, parent);
    XSync(g_display, False);
    moveThreshold(*session, 0.3);
    session->frame.spin(50);
    const bool removed = remove(session->view);
    destroyParent(parent);
    return removed && runLoopEmpty(session->frame);
}

bool parentReparented() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    const Window other = abusehost::makeParent(g_display, 32);
    if (session == nullptr || other == 0 || !attach(session->view, parent)) return false;
    session->frame.spin(50);
    XReparentWindow(g_display, parent, other, 10, 10);
    XSync(g_display, False);
    session->frame.spin(50);
    destroyParent(other);
    return remove(session->view) && runLoopEmpty(session->frame);
}

// Two instances' views open at once, one parent of each depth; the first
// parent goes while the second view carries on.
bool twoViews() {
    auto a = openSession();
    auto b = openSession();
    const Window first = abusehost::makeParent(g_display, 24);
    const Window second = abusehost::makeParent(g_display, 32);
    if (a == nullptr || b == nullptr || !attach(a->view, first) || !attach(b->view, second)) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        a->frame.spin(20);
        b->frame.spin(20);
    }
    destroyParent(first);
    b->frame.spin(40);
    if (!remove(a->view)) return false;
    b->frame.spin(40);
    return remove(b->view) && runLoopEmpty(a->frame) && runLoopEmpty(b->frame);
}

// Two views of one controller, as a host that opens the editor in a second
// window before closing the first does.
bool twoViewsOfOneController() {
    auto session = openSession();
    if (session == nullptr) return false;
    vst3::IPlugView* second = session->plugin->controller()->createView(vst3::kEditorViewName);
    if (second == nullptr) return false;
    vst3host::RunLoopFrame secondFrame;
    second->setFrame(&secondFrame);
    const bool ran = attach(session->view, abusehost::makeParent(g_display, 24)) &&
                     attach(second, abusehost::makeParent(g_display, 32));
    moveThreshold(*session, 0.6);
    session->frame.spin(50);
    secondFrame.spin(50);
    const bool removed = ran && remove(session->view) && remove(second);
    second->release();
    return removed && runLoopEmpty(session->frame) && runLoopEmpty(secondFrame);
}

bool attachAndRemove100Times() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr) return false;
    for (int i = 0; i < 100; ++i) {
        if (!attach(session->view, parent)) return false;
        moveThreshold(*session, (i % 17) / 16.0);
        session->frame.spin(5);
        if (!remove(session->view) || !runLoopEmpty(session->frame)) return false;
    }
    return true;
}

// The host's own errors still reach the host's handler while a view is
// attached: one bad request of its own must be seen there, once.
bool hostErrorsStayTheHosts() {
    auto session = openSession();
    if (session == nullptr || !attach(session->view, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    session->frame.spin(40);
    abusehost::makeHostError(g_display);
    session->frame.spin(40);
    const bool removed = remove(session->view);
    return abusehost::hostSawItsOwnError(g_display, kHostName) && removed;
}

// Hosts set the scale before attaching and while attached. Bad factors
// are refused or clamped; the view keeps a usable size either way.
bool badScaleFactors() {
    auto session = openSession();
    if (session == nullptr) return false;
    void* found = nullptr;
    if (session->view->queryInterface(vst3::kIPlugViewContentScaleSupportIid.bytes, &found) !=
        vst3::kResultOk) {
        return false;
    }
    auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(found);
    const float factors[] = {0.0f,   -1.0f, std::nanf(""),
                             100.0f, 1e-9f, std::numeric_limits<float>::infinity()};
    bool ok = true;
    vst3::ViewRect size{};
    scale->setContentScaleFactor(factors[0]);
    ok = ok && session->view->getSize(&size) == vst3::kResultOk && sizeUsable(size, "unattached");
    ok = ok && attach(session->view, abusehost::makeParent(g_display, 24));
    for (float factor : factors) {
        session->frame.resizes.clear();
        scale->setContentScaleFactor(factor);
        session->frame.spin(30);
        ok = ok && session->view->getSize(&size) == vst3::kResultOk &&
             sizeUsable(size, "size after a bad scale");
        for (const vst3::ViewRect& asked : session->frame.resizes) {
            ok = ok && sizeUsable(asked, "resize asked after a bad scale");
        }
    }
    scale->release();
    return remove(session->view) && ok;
}

bool oddSizes() {
    auto session = openSession();
    if (session == nullptr || !attach(session->view, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    const vst3::ViewRect sizes[] = {
        {0, 0, 0, 0}, {0, 0, 20000, 20000}, {0, 0, -5, -5}, {0, 0, 1, 1}, {0, 0, 800, 300}};
    for (vst3::ViewRect size : sizes) {
        session->view->onSize(&size);
        session->frame.spin(40);
    }
    return remove(session->view);
}

bool attachedTwice() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    const Window other = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !attach(session->view, parent)) return false;
    const bool refused =
        session->view->attached(reinterpret_cast<void*>(other),
                                vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk;
    if (!refused) std::fprintf(stderr, "%s: a second attached() was taken\n", kHostName);
    session->frame.spin(50);
    if (session->frame.eventHandlers() != 1 || session->frame.timers() != 1) {
        std::fprintf(stderr, "%s: attached twice, the view registered twice\n", kHostName);
        return false;
    }
    return refused && remove(session->view) && runLoopEmpty(session->frame) &&
           session->view->removed() != vst3::kResultOk;
}

bool removedWithoutAttached() {
    auto session = openSession();
    if (session == nullptr) return false;
    if (session->view->removed() == vst3::kResultOk) {
        std::fprintf(stderr, "%s: removed() without attached() was taken\n", kHostName);
        return false;
    }
    return runLoopEmpty(session->frame);
}

// A host that drops the view without removed() first: the window goes with
// it and the run loop is left clean.
bool releasedWhileAttached() {
    auto session = openSession();
    if (session == nullptr || !attach(session->view, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    session->frame.spin(50);
    session->view->release();
    session->view = nullptr;
    return runLoopEmpty(session->frame);
}

const abusehost::Case kCases[] = {
    {"depth24-parent", depth24},
    {"depth32-parent", depth32},
    {"parent-destroyed-first", parentDestroyed},
    {"parent-destroyed-no-event", parentDestroyedBeforeAnyEvent},
    {"parent-unmapped", parentUnmapped},
    {"parent-reparented", parentReparented},
    {"two-views", twoViews},
    {"two-views-one-controller", twoViewsOfOneController},
    {"attach-removed-100", attachAndRemove100Times},
    {"host-errors-stay-the-hosts", hostErrorsStayTheHosts},
    {"bad-scale-factors", badScaleFactors},
    {"odd-sizes", oddSizes},
    {"attached-twice", attachedTwice},
    {"removed-without-attached", removedWithoutAttached},
    {"released-while-attached", releasedWhileAttached},
};

std::string codeFile(const char* binary) {
    return vst3host::binaryPath(binary);
}

}  // namespace

int main(int argc, char** argv) {
    return abusehost::runModuleMatrix<vst3host::Module, g_module>(argc, argv, kHostName, kCases,
                                                                  codeFile, g_display);
}
