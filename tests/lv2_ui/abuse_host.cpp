// tarncomp-ui-abuse: a small LV2 host that treats TarnComp_ui.so the way
// careless or unusual hosts do, one case per process, on the X display of
// $DISPLAY.
//
//   tarncomp-ui-abuse UI_BINARY list      prints the names of the cases
//   tarncomp-ui-abuse UI_BINARY CASE      runs one case
//   tarncomp-ui-abuse UI_BINARY show24|show32 SECONDS
//       shows the window in a parent of that depth at the top left of the
//       screen for SECONDS, idling, for screenshots.
//   tarncomp-ui-abuse UI_BINARY calls     the host calls of a session, each
//       one counted on its own under callgrind (--collect-atstart=no):
//       instantiate, port events, the idle calls until the curve of the
//       new settings is complete, resizes, cleanup; then the same for a
//       second window, as the first one's calls include what the process
//       does once (the fonts' configuration, every glyph drawn for the first
//       time). scripts/measure-ui-calls.sh reads the counts.
//
// The host installs its own X error handler before the window is opened,
// as hosts do, and counts what reaches it. A case passes (exit 0) when it
// runs to its end, its handler saw exactly the errors the host itself
// caused (none, but for the case that provokes one) and its handler is
// still the one installed when the window is gone. Anything else exits
// non-zero; a crash or Xlib's default handler ends the process on its own.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(TARNCOMP_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#define COUNTED(name, call)            \
    do {                               \
        CALLGRIND_ZERO_STATS;          \
        CALLGRIND_TOGGLE_COLLECT;      \
        call;                          \
        CALLGRIND_TOGGLE_COLLECT;      \
        CALLGRIND_DUMP_STATS_AT(name); \
    } while (0)
#else
#define COUNTED(name, call) call
#endif

#include "abuse/window_pointer.h"
#include "abuse/x_host_display.h"
#include "compressor/parameter_table.h"
#include "lv2/tarncomp_lv2.h"
#include "lv2/ui/ui_port_map.h"
#include "window/control_model.h"

namespace {

constexpr const char* kAtomFloat = "http://lv2plug.in/ns/ext/atom#Float";
constexpr const char* kHostName = "tarncomp-ui-abuse";

Display* g_display = nullptr;
std::vector<std::string> g_urids;
int g_requestedWidth = 0;
int g_requestedHeight = 0;

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < g_urids.size(); ++i) {
        if (g_urids[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    g_urids.emplace_back(uri);
    return static_cast<LV2_URID>(g_urids.size());
}

void ignoreWrite(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

// What a host that records edits sees: port writes and ui:touch calls, in order.
std::vector<std::string> g_edits;

void recordWrite(LV2UI_Controller, uint32_t port, uint32_t, uint32_t, const void*) {
    g_edits.push_back("write " + std::to_string(port));
}

void recordTouch(LV2UI_Feature_Handle, uint32_t port, bool grabbed) {
    g_edits.push_back((grabbed ? "grab " : "release ") + std::to_string(port));
}

int requestSize(LV2UI_Feature_Handle, int width, int height) {
    g_requestedWidth = width;
    g_requestedHeight = height;
    return 0;
}

// One loaded UI binary and the interfaces it offers.
struct Binary {
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    std::string bundle;

    const LV2UI_Idle_Interface* idle() const {
        return static_cast<const LV2UI_Idle_Interface*>(
            descriptor->extension_data(LV2_UI__idleInterface));
    }
    const LV2UI_Resize* resize() const {
        return static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
    }
};

Binary g_binary;
// The port of the Threshold control, which a host moves in most cases.
uint32_t g_thresholdPort = 0;

Window makeParent(int depth) {
    return abusehost::makeParent(g_display, depth);
}

// instantiate with the usual features; parent 0 offers none, so the window
// is a top-level one. Without a scale, no scale factor option. A host that
// records edits passes its write function and, if it has one, ui:touch.
LV2UI_Handle openUi(Window parent, const float* scale = nullptr,
                    LV2UI_Write_Function write = ignoreWrite, const LV2UI_Touch* touch = nullptr) {
    static LV2_URID_Map map = {nullptr, mapUri};
    static LV2UI_Resize resize = {nullptr, requestSize};
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_UI__scaleFactor), sizeof(float),
         mapUri(nullptr, kAtomFloat), scale},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
    LV2_Feature resizeFeature = {LV2_UI__resize, &resize};
    LV2_Feature mapFeature = {LV2_URID__map, &map};
    LV2_Feature optionsFeature = {LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    std::vector<const LV2_Feature*> features = {&idleFeature, &resizeFeature, &mapFeature};
    if (parent != 0) features.push_back(&parentFeature);
    if (scale != nullptr) features.push_back(&optionsFeature);
    LV2_Feature touchFeature = {LV2_UI__touch, const_cast<LV2UI_Touch*>(touch)};
    if (touch != nullptr) features.push_back(&touchFeature);
    features.push_back(nullptr);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = g_binary.descriptor->instantiate(
        g_binary.descriptor, tarn::lv2id::kPluginUri, g_binary.bundle.c_str(), write, nullptr,
        &widget, features.data());
    if (handle == nullptr || widget == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-abuse: instantiate gave no window\n");
    }
    return handle;
}

void idle(LV2UI_Handle ui, int times) {
    for (int i = 0; i < times; ++i) g_binary.idle()->idle(ui);
}

void portEvent(LV2UI_Handle ui, uint32_t port, float value) {
    g_binary.descriptor->port_event(ui, port, sizeof value, 0, &value);
}

void cleanup(LV2UI_Handle ui) {
    g_binary.descriptor->cleanup(ui);
}

// --- the cases ---------------------------------------------------------

bool depth24() {
    LV2UI_Handle ui = openUi(makeParent(24));
    if (ui == nullptr) return false;
    portEvent(ui, g_thresholdPort, 12.0f);
    idle(ui, 5);
    cleanup(ui);
    return true;
}

bool depth32() {
    const Window parent = makeParent(32);
    if (parent == 0) return false;
    LV2UI_Handle ui = openUi(parent);
    if (ui == nullptr) return false;
    portEvent(ui, g_thresholdPort, 12.0f);
    idle(ui, 5);
    cleanup(ui);
    return true;
}

bool noParent() {
    LV2UI_Handle ui = openUi(0);
    if (ui == nullptr) return false;
    idle(ui, 5);
    cleanup(ui);
    return true;
}

// Many hosts close their own window first.
bool parentDestroyed() {
    const Window parent = makeParent(24);
    LV2UI_Handle ui = openUi(parent);
    if (ui == nullptr) return false;
    idle(ui, 3);
    XDestroyWindow(g_display, parent);
    XSync(g_display, False);
    idle(ui, 3);
    cleanup(ui);
    return true;
}

bool parentDestroyedWithoutIdle() {
    const Window parent = makeParent(24);
    LV2UI_Handle ui = openUi(parent);
    if (ui == nullptr) return false;
    XDestroyWindow(g_display, parent);
    XSync(g_display, False);
    cleanup(ui);
    return true;
}

bool parentUnmapped() {
    const Window parent = makeParent(24);
    LV2UI_Handle ui = openUi(parent);
    if (ui == nullptr) return false;
    idle(ui, 2);
    XUnmapWindow(g_display, parent);
    XSync(g_display, False);
    idle(ui, 2);
    cleanup(ui);
    XDestroyWindow(g_display, parent);
    return true;
}

bool parentReparented() {
    const Window parent = makeParent(24);
    const Window other = makeParent(32);
    LV2UI_Handle ui = openUi(parent);
    if (ui == nullptr || other == 0) return false;
    idle(ui, 2);
    XReparentWindow(g_display, parent, other, 10, 10);
    XSync(g_display, False);
    idle(ui, 2);
    XDestroyWindow(g_display, other);
    XSync(g_display, False);
    cleanup(ui);
    return true;
}

bool cleanupWithoutIdle() {
    LV2UI_Handle ui = openUi(makeParent(24));
    if (ui == nullptr) return false;
    cleanup(ui);
    return true;
}

bool twoWindows() {
    const Window first = makeParent(24);
    const Window second = makeParent(32);
    LV2UI_Handle a = openUi(first);
    LV2UI_Handle b = openUi(second);
    if (a == nullptr || b == nullptr) return false;
    for (int i = 0; i < 5; ++i) {
        idle(a, 1);
        idle(b, 1);
    }
    XDestroyWindow(g_display, first);
    XSync(g_display, False);
    idle(b, 2);
    cleanup(a);
    idle(b, 2);
    cleanup(b);
    return true;
}

bool openAndClose100Times() {
    const Window parent = makeParent(24);
    for (int i = 0; i < 100; ++i) {
        LV2UI_Handle ui = openUi(parent);
        if (ui == nullptr) return false;
        portEvent(ui, g_thresholdPort, static_cast<float>(i % 17));
        idle(ui, 2);
        cleanup(ui);
    }
    return true;
}

// The host's own errors still reach the host's handler while windows are
// open: one bad request of its own must be seen there, once.
bool hostErrorsStayTheHosts() {
    LV2UI_Handle ui = openUi(makeParent(24));
    if (ui == nullptr) return false;
    idle(ui, 2);
    abusehost::makeHostError(g_display);
    idle(ui, 2);
    cleanup(ui);
    return abusehost::hostSawItsOwnError(g_display, "tarncomp-ui-abuse");
}

bool badPortEvents() {
    LV2UI_Handle ui = openUi(makeParent(24));
    if (ui == nullptr) return false;
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""), inf, -inf, 1e30f, -1e30f, -0.0f, 0.0f, 1e-45f};
    for (uint32_t port = 0; port < 40; ++port) {
        for (float value : values) {
            portEvent(ui, port, value);
            idle(ui, 1);
        }
        const float one = 1.0f;
        g_binary.descriptor->port_event(ui, port, sizeof one, 7, &one);  // an atom format
        g_binary.descriptor->port_event(ui, port, 2, 0, &one);           // a short buffer
        g_binary.descriptor->port_event(ui, port, sizeof one, 0, nullptr);
    }
    portEvent(ui, 0xffffffffu, 1.0f);
    idle(ui, 2);
    cleanup(ui);
    return true;
}

bool oddScaleFactors() {
    const Window parent = makeParent(24);
    const float scales[] = {0.0f,   -1.0f, std::nanf(""),
                            100.0f, 1e-9f, std::numeric_limits<float>::infinity()};
    for (float scale : scales) {
        g_requestedWidth = g_requestedHeight = 0;
        LV2UI_Handle ui = openUi(parent, &scale);
        if (ui == nullptr) return false;
        idle(ui, 2);
        cleanup(ui);
        if (g_requestedWidth < 100 || g_requestedWidth > 6400 || g_requestedHeight < 30 ||
            g_requestedHeight > 2400) {
            std::fprintf(stderr, "tarncomp-ui-abuse: scale %g asked for %dx%d\n",
                         static_cast<double>(scale), g_requestedWidth, g_requestedHeight);
            return false;
        }
    }
    return true;
}

bool oddSizes() {
    LV2UI_Handle ui = openUi(makeParent(24));
    const LV2UI_Resize* resize = g_binary.resize();
    if (ui == nullptr || resize == nullptr) return false;
    const int sizes[][2] = {{0, 0}, {20000, 20000}, {-5, -5}, {1, 1}, {800, 300}};
    for (const auto& size : sizes) {
        resize->ui_resize(ui, size[0], size[1]);
        idle(ui, 3);
    }
    cleanup(ui);
    return true;
}

// One window's life, each call counted: the first window of the process,
// then a second one.
bool countCalls() {
    const tarnui::ControlModel model;
    const tarnui::UiPortMap ports(model.plugin());
    const auto port = [&ports](int32_t parameter) {
        return static_cast<uint32_t>(ports.portOf(parameter));
    };
    const Window parent = makeParent(24);
    for (int window = 0; window < 2; ++window) {
        // The process's first window rasterises every glyph at every size
        // for the first time (the font caches are the process's), so its
        // calls are told apart: "first-" names.
        const std::string prefix = window == 0 ? "first-" : "";
        const std::string instantiateName = prefix + "instantiate";
        const std::string idleName = prefix + "idle";
        const std::string portEventName = prefix + "port_event";
        const std::string resizeName = prefix + "resize";
        const std::string cleanupName = prefix + "cleanup";
        LV2UI_Handle ui = nullptr;
        COUNTED(instantiateName.c_str(), ui = openUi(parent));
        if (ui == nullptr) return false;
        const LV2UI_Idle_Interface* idler = g_binary.idle();
        // The curve of the settings at hand, then of new ones; each change
        // is followed by idle calls until the curve has surely been redone
        // (the window measures at most 4096 frames a call: 0.9 M frames
        // take 219 calls).
        for (int i = 0; i < 240; ++i) COUNTED(idleName.c_str(), idler->idle(ui));
        COUNTED(portEventName.c_str(), portEvent(ui, port(tarn::kThreshold), 14.0f));
        COUNTED(portEventName.c_str(), portEvent(ui, port(tarn::kOversample), 1.0f));
        COUNTED(portEventName.c_str(), portEvent(ui, port(tarn::kGrMeter), 6.0f));
        for (int i = 0; i < 240; ++i) COUNTED(idleName.c_str(), idler->idle(ui));
        const LV2UI_Resize* resize = g_binary.resize();
        COUNTED(resizeName.c_str(), resize->ui_resize(ui, 1000, 450));
        for (int i = 0; i < 30; ++i) COUNTED(idleName.c_str(), idler->idle(ui));
        COUNTED(resizeName.c_str(), resize->ui_resize(ui, 20000, 20000));
        for (int i = 0; i < 30; ++i) COUNTED(idleName.c_str(), idler->idle(ui));
        COUNTED(cleanupName.c_str(), cleanup(ui));
    }
    return true;
}

// A drag of the Threshold knob by the user, in a host that offers ui:touch
// and in one that does not: with it, the writes come between a grab and a
// release of the port; without it, the same writes arrive.
bool dragWithAndWithoutTouch() {
    static const LV2UI_Touch touch = {nullptr, recordTouch};
    const std::string port = std::to_string(g_thresholdPort);
    bool ok = true;
    for (const LV2UI_Touch* offered : {&touch, static_cast<const LV2UI_Touch*>(nullptr)}) {
        const Window parent = makeParent(24);
        LV2UI_Handle ui = openUi(parent, nullptr, recordWrite, offered);
        if (ui == nullptr) return false;
        idle(ui, 2);
        const Window window = abusehost::onlyChild(g_display, parent);
        int x = 0, y = 0;
        XWindowAttributes size{};
        if (window == 0 || XGetWindowAttributes(g_display, window, &size) == 0 ||
            !abusehost::controlCentre(tarn::kThreshold, size.width, size.height, x, y)) {
            cleanup(ui);
            return false;
        }
        g_edits.clear();
        abusehost::sendPointer(g_display, window, ButtonPress, x, y);
        for (int step = 1; step <= 4; ++step) {
            abusehost::sendPointer(g_display, window, MotionNotify, x, y - 10 * step);
        }
        abusehost::sendPointer(g_display, window, ButtonRelease, x, y - 40);
        idle(ui, 3);
        cleanup(ui);
        std::vector<std::string> expected;
        if (offered != nullptr) expected.push_back("grab " + port);
        for (int step = 1; step <= 4; ++step) expected.push_back("write " + port);
        if (offered != nullptr) expected.push_back("release " + port);
        if (g_edits != expected) {
            std::fprintf(stderr, "%s: a drag %s ui:touch gave:", kHostName,
                         offered != nullptr ? "with" : "without");
            for (const std::string& edit : g_edits) std::fprintf(stderr, " [%s]", edit.c_str());
            std::fprintf(stderr, "\n");
            ok = false;
        }
    }
    return ok;
}

double g_showSeconds = 0.0;

bool show(int depth) {
    const Window parent = makeParent(depth);
    LV2UI_Handle ui = parent != 0 ? openUi(parent) : nullptr;
    if (ui == nullptr) return false;
    for (double t = 0.0; t < g_showSeconds; t += 0.02) {
        idle(ui, 1);
        usleep(20000);
    }
    cleanup(ui);
    return true;
}
bool show24() {
    return show(24);
}
bool show32() {
    return show(32);
}

using abusehost::Case;

const Case kCases[] = {
    {"depth24-parent", depth24},
    {"depth32-parent", depth32},
    {"no-parent", noParent},
    {"parent-destroyed-first", parentDestroyed},
    {"parent-destroyed-no-idle", parentDestroyedWithoutIdle},
    {"parent-unmapped", parentUnmapped},
    {"parent-reparented", parentReparented},
    {"cleanup-without-idle", cleanupWithoutIdle},
    {"two-windows", twoWindows},
    {"open-close-100", openAndClose100Times},
    {"host-errors-stay-the-hosts", hostErrorsStayTheHosts},
    {"bad-port-events", badPortEvents},
    {"odd-scale-factors", oddScaleFactors},
    {"odd-sizes", oddSizes},
    {"drag-with-and-without-touch", dragWithAndWithoutTouch},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s UI_BINARY list|CASE\n", argv[0]);
        return 2;
    }
    const std::string name = argv[2];
    if (name == "list") {
        for (const Case& c : kCases) std::printf("%s\n", c.name);
        return 0;
    }
    const Case* chosen = nullptr;
    const Case extra[] = {{"calls", countCalls}, {"show24", show24}, {"show32", show32}};
    for (const Case& c : extra) {
        if (name == c.name) chosen = &c;
    }
    if (argc == 4) g_showSeconds = std::atof(argv[3]);
    for (const Case& c : kCases) {
        if (name == c.name) chosen = &c;
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-abuse: no case '%s'\n", argv[2]);
        return 2;
    }

    g_binary.library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (g_binary.library == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-abuse: %s\n", dlerror());
        return 1;
    }
    using Entry = const LV2UI_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(g_binary.library, "lv2ui_descriptor"));
    g_binary.descriptor = entry != nullptr ? entry(0) : nullptr;
    if (g_binary.descriptor == nullptr || g_binary.idle() == nullptr) {
        std::fprintf(stderr, "tarncomp-ui-abuse: no UI descriptor with an idle interface\n");
        return 1;
    }
    g_binary.bundle = argv[1];
    g_binary.bundle.erase(g_binary.bundle.find_last_of('/') + 1);

    {
        const tarnui::ControlModel model;
        g_thresholdPort =
            static_cast<uint32_t>(tarnui::UiPortMap(model.plugin()).portOf(tarn::kThreshold));
    }
    // The host's handler, in place before any window opens.
    g_display = abusehost::openHostDisplay(kHostName);
    if (g_display == nullptr) return 1;

    const bool ran = chosen->run();
    const int status = abusehost::closeHostDisplay(g_display, kHostName, argv[2], ran);
    // Hosts unload the binary when done, and so does this one; under
    // valgrind it stays, so that the leak report can still name the
    // libraries (fontconfig's caches for the process) the binary brought in.
    if (std::getenv("TARNCOMP_UI_ABUSE_KEEP_LOADED") == nullptr) dlclose(g_binary.library);
    return status;
}
