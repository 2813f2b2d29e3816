// tarncomp-clap-abuse: the project's CLAP host treating TarnComp.clap's
// window the way careless or unusual hosts do, one case per process, on the
// X display of $DISPLAY. The window runs on the host's timer-support and
// posix-fd-support; the host's loop (spin) calls on_timer and on_fd.
//
//   tarncomp-clap-abuse FILE.clap list     prints the names of the cases
//   tarncomp-clap-abuse FILE.clap CASE     runs one case
//
// The host installs its own X error handler before any window is made. A
// case passes (exit 0) when it runs to its end, the plug-in answered each
// call as the gui extension must, its timers and descriptors were gone
// after destroy, the host's handler saw no error but the one the host
// itself causes in one case, and the handler is still the host's at the
// end. A crash or Xlib's default handler ends the process on its own.
// scripts/test-ui-abuse.sh runs the table, the 100 creates and destroys
// under valgrind.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "host/clap_host.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include "abuse/module_matrix.h"
#include "abuse/x_host_display.h"

namespace {

constexpr const char* kHostName = "tarncomp-clap-abuse";

Display* g_display = nullptr;
std::unique_ptr<testhost::ClapModule> g_module;

// One plug-in instance and its gui extension.
struct Session {
    std::unique_ptr<testhost::ClapInstance> instance;
    const clap::PluginGui* gui = nullptr;
    const clap::Plugin* plugin() const { return instance->plugin(); }
};

std::unique_ptr<Session> openSession() {
    auto session = std::make_unique<Session>();
    std::string error;
    session->instance = testhost::ClapInstance::create(*g_module, "", error);
    if (session->instance == nullptr) {
        std::fprintf(stderr, "%s: no instance: %s\n", kHostName, error.c_str());
        return nullptr;
    }
    session->gui = static_cast<const clap::PluginGui*>(session->instance->extension(clap::kExtGui));
    if (session->gui == nullptr) {
        std::fprintf(stderr, "%s: the plug-in offers no gui extension\n", kHostName);
        return nullptr;
    }
    return session;
}

bool check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "%s: %s\n", kHostName, what);
    return ok;
}

clap::Window x11Window(Window id) {
    clap::Window window{};
    window.api = clap::kWindowApiX11;
    window.x11 = id;
    return window;
}

// create, the size a host asks for, set_parent and show: what a host does
// to open an embedded window.
bool openIn(Session& session, Window parent) {
    const clap::Plugin* p = session.plugin();
    if (!check(parent != 0, "no parent window")) return false;
    if (!check(session.gui->is_api_supported(p, clap::kWindowApiX11, false),
               "embedded X11 is not supported")) {
        return false;
    }
    if (!check(session.gui->create(p, clap::kWindowApiX11, false), "create was refused")) {
        return false;
    }
    session.gui->set_scale(p, 1.0);
    uint32_t width = 0, height = 0;
    if (!check(session.gui->get_size(p, &width, &height) && width > 0 && height > 0,
               "no size before set_parent")) {
        return false;
    }
    const clap::Window window = x11Window(parent);
    return check(session.gui->set_parent(p, &window), "set_parent was refused") &&
           check(session.gui->show(p), "show was refused");
}

// The host's main loop for a while: every timer and watched descriptor of
// the plug-in served, about every 2 ms.
void spin(Session& session, int milliseconds) {
    for (int elapsed = 0; elapsed < milliseconds; elapsed += 2) {
        session.instance->fireFds();
        session.instance->fireTimers();
        usleep(2000);
    }
}

// After destroy nothing of the window is left with the host.
bool nothingRegistered(const Session& session) {
    if (session.instance->timerCount() == 0 && session.instance->fdCount() == 0) return true;
    std::fprintf(stderr, "%s: the window left %zu timers and %zu descriptors registered\n",
                 kHostName, session.instance->timerCount(), session.instance->fdCount());
    return false;
}

bool closeWindow(Session& session) {
    session.gui->hide(session.plugin());
    session.gui->destroy(session.plugin());
    return nothingRegistered(session);
}

// A control the window shows, moved by the host through the params flush.
void moveThreshold(Session& session, double value) {
    session.instance->flush({{0, tarn::kThreshold, value}});
}

void destroyParent(Window parent) {
    XDestroyWindow(g_display, parent);
    XSync(g_display, False);
}

bool sizeUsable(Session& session, const char* what) {
    uint32_t width = 0, height = 0;
    if (session.gui->get_size(session.plugin(), &width, &height) && width >= 100 &&
        width <= 20000 && height >= 30 && height <= 20000) {
        return true;
    }
    std::fprintf(stderr, "%s: %s: %ux%u\n", kHostName, what, width, height);
    return false;
}

// --- the cases ---------------------------------------------------------

bool inParentOfDepth(int depth) {
    auto session = openSession();
    if (session == nullptr || !openIn(*session, abusehost::makeParent(g_display, depth))) {
        return false;
    }
    moveThreshold(*session, 0.8);
    spin(*session, 150);
    return closeWindow(*session);
}
bool depth24() {
    return inParentOfDepth(24);
}
bool depth32() {
    return inParentOfDepth(32);
}

// The plug-in offers no floating window: a host that asks for one, or
// gives no parent, is refused cleanly and can still embed it afterwards.
bool noParent() {
    auto session = openSession();
    if (session == nullptr) return false;
    const clap::Plugin* p = session->plugin();
    const char* api = nullptr;
    bool floating = true;
    bool ok = check(session->gui->get_preferred_api(p, &api, &floating) && !floating,
                    "a floating window was preferred");
    if (session->gui->is_api_supported(p, clap::kWindowApiX11, true)) {
        // Offered after all: it must then open on its own.
        ok = ok && check(session->gui->create(p, clap::kWindowApiX11, true), "floating refused");
        spin(*session, 50);
        ok = ok && check(session->gui->show(p), "floating window not shown");
    } else {
        ok = ok && check(!session->gui->create(p, clap::kWindowApiX11, true),
                         "a floating window was made though not offered");
        ok = ok && check(!session->gui->set_transient(p, nullptr), "transient without a window");
        // Made, never given a parent, destroyed.
        ok = ok && check(session->gui->create(p, clap::kWindowApiX11, false), "create refused");
        spin(*session, 20);
        ok = ok && check(!session->gui->show(p), "shown without a parent");
    }
    session->gui->destroy(p);
    return nothingRegistered(*session) && ok;
}

// Many hosts close their own window first.
bool parentDestroyed() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !openIn(*session, parent)) return false;
    spin(*session, 60);
    destroyParent(parent);
    spin(*session, 60);
    return closeWindow(*session);
}

bool parentDestroyedBeforeAnyEvent() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !openIn(*session, parent)) return false;
    destroyParent(parent);
    return closeWindow(*session);
}

bool parentUnmapped() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr || !openIn(*session, parent)) return false;
    spin(*session, 50);
    XUnmapWindow(g_display, parent);
    XSync(g_display, False);
    moveThreshold(*session, 0.3);
    spin(*session, 50);
    const bool closed = closeWindow(*session);
    destroyParent(parent);
    return closed;
}

// Two instances' windows open at once, one parent of each depth; the first
// parent goes while the second window carries on.
bool twoWindows() {
    auto a = openSession();
    auto b = openSession();
    const Window first = abusehost::makeParent(g_display, 24);
    const Window second = abusehost::makeParent(g_display, 32);
    if (a == nullptr || b == nullptr || !openIn(*a, first) || !openIn(*b, second)) return false;
    for (int i = 0; i < 4; ++i) {
        spin(*a, 20);
        spin(*b, 20);
    }
    destroyParent(first);
    spin(*b, 40);
    if (!closeWindow(*a)) return false;
    spin(*b, 40);
    return closeWindow(*b);
}

bool createAndDestroy100Times() {
    auto session = openSession();
    const Window parent = abusehost::makeParent(g_display, 24);
    if (session == nullptr) return false;
    for (int i = 0; i < 100; ++i) {
        if (!openIn(*session, parent)) return false;
        moveThreshold(*session, (i % 17) / 16.0);
        spin(*session, 4);
        if (!closeWindow(*session)) return false;
    }
    return true;
}

// The host's own errors still reach the host's handler while a window is
// open: one bad request of its own must be seen there, once.
bool hostErrorsStayTheHosts() {
    auto session = openSession();
    if (session == nullptr || !openIn(*session, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    spin(*session, 40);
    abusehost::makeHostError(g_display);
    spin(*session, 40);
    const bool closed = closeWindow(*session);
    return abusehost::hostSawItsOwnError(g_display, kHostName) && closed;
}

// Values no parameter has, sent while the window shows them: through the
// params flush, and as events inside blocks.
bool badParameterValues() {
    auto session = openSession();
    if (session == nullptr || !openIn(*session, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {std::nan(""), inf, -inf, -5.0, 7.0, 1e300, -1e-300};
    float left[64] = {}, right[64] = {};
    float* channels[2] = {left, right};
    if (!session->instance->activate(48000.0, 1, 64)) return false;
    for (const double value : values) {
        std::vector<testhost::ClapParamEvent> events;
        for (clap::Id id = 0; id < session->instance->paramCount() + 2; ++id) {
            events.push_back({0, id, value});
        }
        session->instance->flush(events);
        spin(*session, 10);
        for (testhost::ClapParamEvent& event : events) event.time = 17;
        session->instance->process(channels, channels, 64, events);
        spin(*session, 10);
    }
    bool ok = true;
    for (float sample : left) ok = ok && std::isfinite(sample);
    return check(ok, "the output is not finite") && closeWindow(*session);
}

// Scales a host should never send, before and after set_parent: refused or
// brought into range, and the window keeps a usable size.
bool badScaleFactors() {
    auto session = openSession();
    if (session == nullptr) return false;
    const clap::Plugin* p = session->plugin();
    const double factors[] = {0.0,   -1.0, std::nan(""),
                              100.0, 1e-9, std::numeric_limits<double>::infinity()};
    if (!check(session->gui->create(p, clap::kWindowApiX11, false), "create was refused")) {
        return false;
    }
    bool ok = true;
    for (const double factor : factors) {
        session->gui->set_scale(p, factor);
        ok = ok && sizeUsable(*session, "size after a bad scale before set_parent");
    }
    const clap::Window parent = x11Window(abusehost::makeParent(g_display, 24));
    ok = ok && check(session->gui->set_parent(p, &parent), "set_parent was refused");
    for (const double factor : factors) {
        session->gui->set_scale(p, factor);
        spin(*session, 20);
        ok = ok && sizeUsable(*session, "size after a bad scale");
    }
    return closeWindow(*session) && ok;
}

bool oddSizes() {
    auto session = openSession();
    if (session == nullptr || !openIn(*session, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    const clap::Plugin* p = session->plugin();
    const uint32_t sizes[][2] = {{0, 0}, {20000, 20000}, {1, 1}, {0xffffffffu, 3}, {800, 300}};
    bool ok = check(session->gui->can_resize(p), "not resizable");
    for (const auto& size : sizes) {
        uint32_t width = size[0], height = size[1];
        ok = ok && check(session->gui->adjust_size(p, &width, &height), "adjust_size refused");
        session->gui->set_size(p, size[0], size[1]);
        spin(*session, 30);
        ok = ok && sizeUsable(*session, "size after an odd set_size");
    }
    return closeWindow(*session) && ok;
}

// Calls in an order the gui extension does not allow: each refused or
// survived, and a window made properly afterwards works.
bool callsOutOfOrder() {
    auto session = openSession();
    if (session == nullptr) return false;
    const clap::Plugin* p = session->plugin();
    const Window parentId = abusehost::makeParent(g_display, 24);
    const clap::Window parent = x11Window(parentId);
    bool ok = check(!session->gui->set_parent(p, &parent), "set_parent before create");
    ok = ok && check(!session->gui->show(p), "show before create");
    session->gui->destroy(p);  // nothing made yet
    ok = ok && check(session->gui->create(p, clap::kWindowApiX11, false), "create refused");
    ok = ok && check(!session->gui->create(p, clap::kWindowApiX11, false), "created twice");
    ok = ok && check(!session->gui->show(p), "show before set_parent");
    ok = ok && check(session->gui->set_parent(p, &parent), "set_parent refused");
    ok = ok && check(!session->gui->set_parent(p, &parent), "set_parent twice");
    spin(*session, 30);
    session->gui->destroy(p);
    session->gui->destroy(p);
    ok = ok && nothingRegistered(*session);
    ok = ok && openIn(*session, parentId);
    spin(*session, 30);
    return closeWindow(*session) && ok;
}

// destroy while the window's timer and descriptor are registered and the
// host keeps calling: the plug-in unregisters both, and a late on_timer or
// on_fd for them is harmless. Then the plug-in itself destroyed with its
// window open.
bool destroyWithTimersRegistered() {
    auto session = openSession();
    if (session == nullptr || !openIn(*session, abusehost::makeParent(g_display, 24))) {
        return false;
    }
    spin(*session, 30);
    bool ok = check(session->instance->timerCount() == 1 && session->instance->fdCount() == 1,
                    "the open window registered no timer or descriptor");
    const auto* timers = static_cast<const clap::PluginTimerSupport*>(
        session->instance->extension(clap::kExtTimerSupport));
    const auto* fds = static_cast<const clap::PluginPosixFdSupport*>(
        session->instance->extension(clap::kExtPosixFdSupport));
    session->gui->destroy(session->plugin());
    ok = ok && nothingRegistered(*session);
    // Calls a host still had queued for the timer and descriptor it knew.
    if (timers != nullptr) timers->on_timer(session->plugin(), 1);
    if (fds != nullptr) fds->on_fd(session->plugin(), 3, clap::kPosixFdRead);
    ok = ok && openIn(*session, abusehost::makeParent(g_display, 32));
    spin(*session, 30);
    session->instance.reset();
    return ok;
}

const abusehost::Case kCases[] = {
    {"depth24-parent", depth24},
    {"depth32-parent", depth32},
    {"no-parent", noParent},
    {"parent-destroyed-first", parentDestroyed},
    {"parent-destroyed-no-event", parentDestroyedBeforeAnyEvent},
    {"parent-unmapped", parentUnmapped},
    {"two-windows", twoWindows},
    {"create-destroy-100", createAndDestroy100Times},
    {"host-errors-stay-the-hosts", hostErrorsStayTheHosts},
    {"bad-parameter-values", badParameterValues},
    {"bad-scale-factors", badScaleFactors},
    {"odd-sizes", oddSizes},
    {"calls-out-of-order", callsOutOfOrder},
    {"destroy-with-timers-registered", destroyWithTimersRegistered},
};

std::string codeFile(const char* binary) {
    return binary;
}

}  // namespace

int main(int argc, char** argv) {
    return abusehost::runModuleMatrix<testhost::ClapModule, g_module>(argc, argv, kHostName, kCases,
                                                                      codeFile, g_display);
}
