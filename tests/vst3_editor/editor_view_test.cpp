// The editor view in the project's VST 3 host, on an X server (Xvfb in CI):
// it embeds in the host's window only through a run loop, registers its
// descriptor and timer there and is served by it, refuses a second attach
// and other platforms, asks the frame for its size at a new content scale,
// unregisters everything when removed, and outlives the controller that
// made it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "host/vst3_host.h"
#include "host/vst3_run_loop.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>

#include "abuse/window_pointer.h"
#include "abuse/x_host_display.h"

namespace {

// The bundle's first class with its controller, and an editor view of it
// (null after a reported failure).
struct Loaded {
    std::unique_ptr<vst3host::Module> module;
    std::unique_ptr<vst3host::Plugin> plugin;
    vst3::IPlugView* view = nullptr;
};

Loaded loadWithView() {
    Loaded loaded;
    std::string error;
    loaded.module = vst3host::Module::open(TARNCOMP_VST3_BUNDLE, error);
    if (loaded.module == nullptr) {
        ADD_FAILURE() << error;
        return loaded;
    }
    loaded.plugin = vst3host::Plugin::create(*loaded.module, 0, error);
    if (loaded.plugin == nullptr) {
        ADD_FAILURE() << error;
        return loaded;
    }
    loaded.view = loaded.plugin->controller()->createView(vst3::kEditorViewName);
    return loaded;
}

// Without DISPLAY there is no server to test on, and the case skips; with
// one that cannot be opened, the server (or the run's setup) is broken,
// which is a failure, not a skip.
#define OPEN_DISPLAY_OR_SKIP(display)                                            \
    do {                                                                         \
        const char* name = std::getenv("DISPLAY");                               \
        if (name == nullptr) GTEST_SKIP() << "no X server (DISPLAY is not set)"; \
        (display) = XOpenDisplay(nullptr);                                       \
        ASSERT_NE((display), nullptr) << "cannot open the X display " << name;   \
    } while (false)

TEST(Vst3Editor, LivesInTheHostsWindowOnTheHostsRunLoop) {
    Display* display = nullptr;
    OPEN_DISPLAY_OR_SKIP(display);
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XFlush(display);
    void* parentId = reinterpret_cast<void*>(parent);

    Loaded loaded = loadWithView();
    std::unique_ptr<vst3host::Plugin>& plugin = loaded.plugin;
    vst3::IPlugView* view = loaded.view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(plugin->controller()->createView("something else"), nullptr);

    EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultTrue);
    EXPECT_NE(view->isPlatformTypeSupported("HWND"), vst3::kResultTrue);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_GT(size.right - size.left, 100);
    EXPECT_GT(size.bottom - size.top, 100);

    // Without a run loop the window would have nothing to drive it.
    vst3host::RunLoopFrame bare(false);
    view->setFrame(&bare);
    EXPECT_NE(view->attached(parentId, vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);

    vst3host::RunLoopFrame frame;
    view->setFrame(&frame);
    EXPECT_NE(view->attached(parentId, "HWND"), vst3::kResultOk);
    ASSERT_EQ(view->attached(parentId, vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);
    EXPECT_EQ(frame.eventHandlers(), 1u);
    EXPECT_EQ(frame.timers(), 1u);
    EXPECT_NE(view->attached(parentId, vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultOk);
    // Host values reach the open window; the run loop serves it.
    plugin->controller()->setParamNormalized(1, 0.25);
    frame.spin(300);
    EXPECT_GT(frame.timerCalls, 0);

    void* found = nullptr;
    ASSERT_EQ(view->queryInterface(vst3::kIPlugViewContentScaleSupportIid.bytes, &found),
              vst3::kResultOk);
    auto* scale = static_cast<vst3::IPlugViewContentScaleSupport*>(found);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), vst3::kResultOk);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right - frame.resizes[0].left, 2 * (size.right - size.left));
    EXPECT_NE(scale->setContentScaleFactor(-1.0f), vst3::kResultOk);
    scale->release();
    frame.spin(100);

    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(frame.eventHandlers(), 0u);
    EXPECT_EQ(frame.timers(), 0u);
    EXPECT_NE(view->removed(), vst3::kResultOk);

    // A host that releases the controller first still holds a working view.
    plugin.reset();
    EXPECT_EQ(view->getSize(&size), vst3::kResultOk);
    view->release();

    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

// A knob dragged in the window is one edit for the host: beginEdit at the
// press, a performEdit for each value, endEdit at the release; a click on
// a switch is begin, perform, end.
TEST(Vst3Editor, EditsInTheWindowAreOneGestureEach) {
    Display* display = nullptr;
    OPEN_DISPLAY_OR_SKIP(display);
    const Window parent = abusehost::makeParent(display, 24);

    Loaded loaded = loadWithView();
    std::unique_ptr<vst3host::Plugin>& plugin = loaded.plugin;
    vst3::IPlugView* view = loaded.view;
    ASSERT_NE(view, nullptr);
    vst3host::RunLoopFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultOk);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    const Window window = abusehost::onlyChild(display, parent);
    ASSERT_NE(window, 0u);
    const int width = size.right - size.left, height = size.bottom - size.top;
    int x = 0, y = 0, px = 0, py = 0;
    ASSERT_TRUE(abusehost::controlCentre(tarn::kThreshold, width, height, x, y));
    ASSERT_TRUE(abusehost::controlCentre(tarn::kPower, width, height, px, py));
    std::vector<vst3host::ComponentHandler::EditCall>& calls = plugin->handler().editCalls;
    calls.clear();

    abusehost::sendPointer(display, window, ButtonPress, x, y);
    for (int step = 1; step <= 5; ++step) {
        abusehost::sendPointer(display, window, MotionNotify, x, y - 10 * step);
    }
    abusehost::sendPointer(display, window, ButtonRelease, x, y - 50);
    frame.spin(100);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, 'b');
    EXPECT_EQ(calls.back().kind, 'e');
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].id, static_cast<vst3::ParamID>(tarn::kThreshold));
        if (i == 0 || i + 1 == calls.size()) continue;
        EXPECT_EQ(calls[i].kind, 'p');
        if (i > 1) {
            EXPECT_GT(calls[i].value, calls[i - 1].value);
        }
    }

    calls.clear();
    abusehost::sendPointer(display, window, ButtonPress, px, py);
    abusehost::sendPointer(display, window, ButtonRelease, px, py);
    frame.spin(100);
    const auto power = static_cast<vst3::ParamID>(tarn::kPower);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, 'b');
    EXPECT_EQ(calls[1].kind, 'p');
    EXPECT_EQ(calls[2].kind, 'e');
    for (const auto& call : calls) EXPECT_EQ(call.id, power);

    EXPECT_EQ(view->removed(), vst3::kResultOk);
    view->release();
    plugin.reset();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace
