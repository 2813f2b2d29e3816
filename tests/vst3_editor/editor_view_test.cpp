// The editor view in the project's VST 3 host, on an X server (Xvfb in CI):
// it embeds in the host's window only through a run loop, registers its
// descriptor and timer there and is served by it, refuses a second attach
// and other platforms, asks the frame for its size at a new content scale,
// unregisters everything when removed, and outlives the controller that
// made it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/vst3_host.h"
#include "host/vst3_run_loop.h"

// Last: Xlib's macros (Bool, None, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

TEST(Vst3Editor, LivesInTheHostsWindowOnTheHostsRunLoop) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display";
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(display, parent);
    XFlush(display);
    void* parentId = reinterpret_cast<void*>(parent);

    std::string error;
    std::unique_ptr<vst3host::Module> module = vst3host::Module::open(TARNCOMP_VST3_BUNDLE, error);
    ASSERT_NE(module, nullptr) << error;
    std::unique_ptr<vst3host::Plugin> plugin = vst3host::Plugin::create(*module, 0, error);
    ASSERT_NE(plugin, nullptr) << error;
    vst3::IPlugView* view = plugin->controller()->createView(vst3::kEditorViewName);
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

}  // namespace
