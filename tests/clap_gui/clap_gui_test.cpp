// TarnComp's window through CLAP's gui extension, on an X server (the
// tests skip without one): the life of an embedded window as hosts drive
// it, and the calls hosts get wrong (out of order, twice, with bad
// arguments, without the services the window needs), none of which may
// crash, leak a timer or descriptor, or leave a window behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"
#include "host/clap_host.h"
// Last: Xlib's macros (None, Bool, ...) would clash with the headers above.
#include <X11/Xlib.h>

#include "abuse/window_pointer.h"

namespace {

struct Fixture {
    std::unique_ptr<testhost::ClapModule> module;
    std::unique_ptr<testhost::ClapInstance> instance;
    const clap::PluginGui* gui = nullptr;
};

Fixture load(bool offerTimers = true) {
    Fixture f;
    std::string error;
    f.module = testhost::ClapModule::open(TARNCOMP_CLAP_PATH, error);
    if (!f.module) {
        ADD_FAILURE() << error;
        return f;
    }
    f.instance = testhost::ClapInstance::create(*f.module, "", error);
    if (!f.instance) {
        ADD_FAILURE() << error;
        return f;
    }
    f.instance->offerTimers(offerTimers);
    f.gui = static_cast<const clap::PluginGui*>(f.instance->extension(clap::kExtGui));
    if (f.gui == nullptr) ADD_FAILURE() << "no gui extension";
    return f;
}

// The host's own window the plug-in's is embedded in.
class HostWindow {
public:
    HostWindow() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 900, 400, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~HostWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool valid() const { return display_ != nullptr; }
    clap::Window clapWindow() const {
        clap::Window w{};
        w.api = clap::kWindowApiX11;
        w.x11 = window_;
        return w;
    }
    // How many windows the plug-in has inside ours.
    unsigned children() {
        ::Window root = 0, parent = 0;
        ::Window* list = nullptr;
        unsigned count = 0;
        XSync(display_, False);
        XQueryTree(display_, window_, &root, &parent, &list, &count);
        if (list != nullptr) XFree(list);
        return count;
    }

private:
    Display* display_;
    ::Window window_ = 0;
};

#define SKIP_WITHOUT_DISPLAY()                              \
    if (std::getenv("DISPLAY") == nullptr) {                \
        GTEST_SKIP() << "no X server (DISPLAY is not set)"; \
    }

TEST(ClapGui, AnEmbeddedWindowLivesAndGoesAsAHostDrivesIt) {
    SKIP_WITHOUT_DISPLAY();
    Fixture f = load();
    HostWindow host;
    ASSERT_TRUE(f.gui && host.valid());
    const clap::Plugin* p = f.instance->plugin();

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(f.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    ASSERT_TRUE(f.gui->create(p, "x11", false));
    uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(f.gui->get_size(p, &w1, &h1));
    ASSERT_TRUE(f.gui->set_scale(p, 2.0));
    ASSERT_TRUE(f.gui->get_size(p, &w2, &h2));
    EXPECT_NEAR(w2, 2.0 * w1, 1.0);
    EXPECT_NEAR(h2, 2.0 * h1, 1.0);

    const clap::Window parent = host.clapWindow();
    ASSERT_TRUE(f.gui->set_parent(p, &parent));
    EXPECT_EQ(host.children(), 1u);
    EXPECT_EQ(f.instance->timerCount(), 1u);
    EXPECT_EQ(f.instance->fdCount(), 1u);
    EXPECT_TRUE(f.gui->show(p));
    // Automation while the window is open, then the host's main loop.
    ASSERT_TRUE(f.instance->activate(48000.0, 1, 256));
    float l[256] = {}, r[256] = {};
    float* ch[2] = {l, r};
    f.instance->process(ch, ch, 256, {{10, tarn::kThreshold, 0.9}});
    for (int i = 0; i < 5; ++i) {
        f.instance->fireTimers();
        f.instance->fireFds();
    }
    // Resized by the host, within what the window allows.
    uint32_t w = 1, h = 1;
    ASSERT_TRUE(f.gui->adjust_size(p, &w, &h));
    EXPECT_GT(w, 1u);
    EXPECT_GT(h, 1u);
    EXPECT_TRUE(f.gui->set_size(p, 1000, 380));
    f.instance->fireTimers();
    ASSERT_TRUE(f.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 380u);
    EXPECT_TRUE(f.gui->hide(p));
    f.gui->destroy(p);
    EXPECT_EQ(host.children(), 0u);
    EXPECT_EQ(f.instance->timerCount(), 0u);
    EXPECT_EQ(f.instance->fdCount(), 0u);
}

// A host that changes the scale of an open window (the window moved to a
// screen of another density) learns the scaled size from get_size and is
// asked to resize to it, as a VST 3 host is; set_size then gives it.
TEST(ClapGui, AScaleChangeOnAnOpenWindowAsksForTheScaledSize) {
    SKIP_WITHOUT_DISPLAY();
    Fixture f = load();
    HostWindow host;
    ASSERT_TRUE(f.gui && host.valid());
    const clap::Plugin* p = f.instance->plugin();
    ASSERT_TRUE(f.gui->create(p, "x11", false));
    const clap::Window parent = host.clapWindow();
    ASSERT_TRUE(f.gui->set_parent(p, &parent));
    ASSERT_TRUE(f.gui->set_size(p, 700, 280));  // the user's own size first
    f.instance->fireTimers();
    const int requests = f.instance->resizeRequests();
    ASSERT_TRUE(f.gui->set_scale(p, 2.0));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(f.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(h, 560u);
    EXPECT_EQ(f.instance->resizeRequests(), requests + 1);
    ASSERT_TRUE(f.gui->set_size(p, w, h));
    f.instance->fireTimers();
    ASSERT_TRUE(f.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1400u);
    // Back to 1: half again.
    ASSERT_TRUE(f.gui->set_scale(p, 1.0));
    ASSERT_TRUE(f.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 700u);
    EXPECT_EQ(h, 280u);
    f.gui->destroy(p);
}

TEST(ClapGui, CallsHostsGetWrongAreRefusedOrSurvived) {
    SKIP_WITHOUT_DISPLAY();
    Fixture f = load();
    HostWindow host;
    ASSERT_TRUE(f.gui && host.valid());
    const clap::Plugin* p = f.instance->plugin();
    const clap::Window parent = host.clapWindow();
    uint32_t w = 0, h = 0;

    // Before create: nothing to act on.
    EXPECT_FALSE(f.gui->set_parent(p, &parent));
    EXPECT_FALSE(f.gui->show(p));
    EXPECT_FALSE(f.gui->get_size(p, &w, &h));
    EXPECT_FALSE(f.gui->set_scale(p, 1.0));
    f.gui->destroy(p);
    // Windows the plug-in does not offer.
    EXPECT_FALSE(f.gui->create(p, "x11", true));
    EXPECT_FALSE(f.gui->create(p, "wayland", false));
    EXPECT_FALSE(f.gui->create(p, nullptr, false));
    EXPECT_FALSE(f.gui->is_api_supported(p, "cocoa", false));

    ASSERT_TRUE(f.gui->create(p, "x11", false));
    EXPECT_FALSE(f.gui->create(p, "x11", false)) << "a second window";
    for (const double scale : {0.0, -1.0, std::nan(""), 1.0 / 0.0}) {
        EXPECT_FALSE(f.gui->set_scale(p, scale)) << scale;
    }
    EXPECT_FALSE(f.gui->set_size(p, 100, 100)) << "no window yet";
    clap::Window wrongApi = parent;
    wrongApi.api = "win32";
    EXPECT_FALSE(f.gui->set_parent(p, &wrongApi));
    clap::Window noWindow = parent;
    noWindow.x11 = 0;
    EXPECT_FALSE(f.gui->set_parent(p, &noWindow));
    EXPECT_FALSE(f.gui->set_parent(p, nullptr));
    EXPECT_FALSE(f.gui->set_transient(p, &parent));
    f.gui->suggest_title(p, nullptr);

    ASSERT_TRUE(f.gui->set_parent(p, &parent));
    EXPECT_FALSE(f.gui->set_parent(p, &parent)) << "a second parent";
    // Sizes out of any sense are brought into range.
    w = 0;
    h = 0;
    ASSERT_TRUE(f.gui->adjust_size(p, &w, &h));
    EXPECT_GT(w, 0u);
    EXPECT_TRUE(f.gui->set_size(p, 0xFFFFFFFFu, 0xFFFFFFFFu));
    ASSERT_TRUE(f.gui->get_size(p, &w, &h));
    EXPECT_LE(w, 16384u);
    // Timers and descriptors that are not the window's.
    const auto* timers =
        static_cast<const clap::PluginTimerSupport*>(f.instance->extension(clap::kExtTimerSupport));
    const auto* fds = static_cast<const clap::PluginPosixFdSupport*>(
        f.instance->extension(clap::kExtPosixFdSupport));
    ASSERT_TRUE(timers && fds);
    timers->on_timer(p, 9999);
    timers->on_timer(p, clap::kInvalidId);
    fds->on_fd(p, -1, clap::kPosixFdRead);
    fds->on_fd(p, 12345, clap::kPosixFdError);
    f.instance->fireTimers();
    f.gui->destroy(p);
    f.gui->destroy(p);
    EXPECT_EQ(f.instance->timerCount(), 0u);
    EXPECT_EQ(host.children(), 0u);
    // Created again after a destroy.
    ASSERT_TRUE(f.gui->create(p, "x11", false));
    ASSERT_TRUE(f.gui->set_parent(p, &parent));
    EXPECT_EQ(host.children(), 1u);
    // The plug-in destroyed with its window open: the window goes with it.
    f.instance.reset();
    EXPECT_EQ(host.children(), 0u);
}

TEST(ClapGui, AHostWithoutTimersGetsNoWindow) {
    SKIP_WITHOUT_DISPLAY();
    Fixture f = load(false);
    ASSERT_TRUE(f.gui);
    EXPECT_FALSE(f.gui->create(f.instance->plugin(), "x11", false));
}

// 50 windows opened and closed in one process: nothing left registered.
TEST(ClapGui, ManyOpeningsLeaveNothingBehind) {
    SKIP_WITHOUT_DISPLAY();
    Fixture f = load();
    HostWindow host;
    ASSERT_TRUE(f.gui && host.valid());
    const clap::Window parent = host.clapWindow();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(f.gui->create(f.instance->plugin(), "x11", false));
        ASSERT_TRUE(f.gui->set_parent(f.instance->plugin(), &parent));
        f.instance->fireTimers();
        f.gui->destroy(f.instance->plugin());
    }
    EXPECT_EQ(f.instance->timerCount(), 0u);
    EXPECT_EQ(f.instance->fdCount(), 0u);
    EXPECT_EQ(host.children(), 0u);
}

// A knob dragged in the window reaches the host as one gesture: begin, the
// values, end, in that order, by the params flush and by the next block,
// each of which the plug-in asked the host for.
TEST(ClapGui, AKnobDragReachesTheHostAsOneGesture) {
    SKIP_WITHOUT_DISPLAY();
    Fixture f = load();
    HostWindow host;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(f.gui && host.valid() && display != nullptr);
    const clap::Plugin* p = f.instance->plugin();
    ASSERT_TRUE(f.gui->create(p, "x11", false));
    const clap::Window parent = host.clapWindow();
    ASSERT_TRUE(f.gui->set_parent(p, &parent));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(f.gui->get_size(p, &width, &height));
    const ::Window window = abusehost::onlyChild(display, parent.x11);
    ASSERT_NE(window, 0u);
    int x = 0, y = 0;
    ASSERT_TRUE(abusehost::controlCentre(tarn::kThreshold, static_cast<int>(width),
                                         static_cast<int>(height), x, y));
    const auto serve = [&f] {
        for (int i = 0; i < 3; ++i) {
            f.instance->fireFds();
            f.instance->fireTimers();
        }
    };
    ASSERT_TRUE(f.instance->activate(48000.0, 1, 64));
    float l[64] = {}, r[64] = {};
    float* ch[2] = {l, r};
    f.instance->process(ch, ch, 64);
    f.instance->clearOutputEvents();
    const int requestsBefore = f.instance->flushRequests();

    // Pressed and moved up: the gesture begins, the first values go by a flush.
    abusehost::sendPointer(display, window, ButtonPress, x, y);
    for (int step = 1; step <= 3; ++step)
        abusehost::sendPointer(display, window, MotionNotify, x, y - 10 * step);
    serve();
    EXPECT_GT(f.instance->flushRequests(), requestsBefore);
    f.instance->flush({});
    // Moved further and let go: the rest, and the end, by the next block.
    for (int step = 4; step <= 6; ++step)
        abusehost::sendPointer(display, window, MotionNotify, x, y - 10 * step);
    abusehost::sendPointer(display, window, ButtonRelease, x, y - 60);
    serve();
    f.instance->process(ch, ch, 64);
    f.instance->flush({});  // nothing more

    const std::vector<testhost::ClapOutputRecord>& sent = f.instance->outputEvents();
    std::vector<testhost::ClapOutputRecord> edits;
    for (const testhost::ClapOutputRecord& e : sent) {
        if (e.id == tarn::kThreshold) edits.push_back(e);
    }
    ASSERT_GE(edits.size(), 4u);
    EXPECT_EQ(edits.front().type, clap::kEventParamGestureBegin);
    EXPECT_EQ(edits.front().block, -1);
    EXPECT_EQ(edits.back().type, clap::kEventParamGestureEnd);
    EXPECT_EQ(edits.back().block, 1);
    bool flushed = false, processed = false;
    for (size_t i = 1; i + 1 < edits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(edits[i].type, clap::kEventParamValue);
        if (i > 1) {
            EXPECT_GT(edits[i].value, edits[i - 1].value);
        }
        flushed = flushed || edits[i].block == -1;
        processed = processed || edits[i].block == 1;
    }
    EXPECT_TRUE(flushed && processed) << "values by the flush and by the block";
    double value = 0.0;
    ASSERT_TRUE(f.instance->value(tarn::kThreshold, value));
    EXPECT_EQ(value, edits[edits.size() - 2].value);
    f.gui->destroy(p);
    XCloseDisplay(display);
}

// True when the host saw, for parameter `id`, gestures that open before
// and close after every value of theirs, and at least one of them.
::testing::AssertionResult balancedGestures(const std::vector<testhost::ClapOutputRecord>& sent,
                                            clap::Id id) {
    bool open = false;
    int gestures = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].id != id) continue;
        const bool begin = sent[i].type == clap::kEventParamGestureBegin;
        const bool end = sent[i].type == clap::kEventParamGestureEnd;
        if (begin == open || (end && !open) || (!begin && !end && !open)) {
            return ::testing::AssertionFailure()
                   << "event " << i << " (type " << sent[i].type << ") out of its gesture";
        }
        if (begin) ++gestures;
        if (begin || end) open = begin;
    }
    if (open) return ::testing::AssertionFailure() << "a gesture never ended";
    if (gestures == 0) return ::testing::AssertionFailure() << "no gesture";
    return ::testing::AssertionSuccess();
}

// Whatever the host does between the user's edits and its next flush, each
// gesture it hears of begins before its values and ends after them.
TEST(ClapGui, GesturesStayBalancedWhateverTheHostDoes) {
    SKIP_WITHOUT_DISPLAY();
    enum class Host { OneEventPerCall, DestroysDuringADrag, FlushesAfterTwoClicks };
    for (const Host how :
         {Host::OneEventPerCall, Host::DestroysDuringADrag, Host::FlushesAfterTwoClicks}) {
        SCOPED_TRACE(static_cast<int>(how));
        Fixture f = load();
        HostWindow host;
        Display* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(f.gui && host.valid() && display != nullptr);
        const clap::Plugin* p = f.instance->plugin();
        const clap::Window parent = host.clapWindow();
        ASSERT_TRUE(f.gui->create(p, "x11", false));
        ASSERT_TRUE(f.gui->set_parent(p, &parent));
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(f.gui->get_size(p, &width, &height));
        const ::Window window = abusehost::onlyChild(display, parent.x11);
        const int32_t parameter =
            how == Host::FlushesAfterTwoClicks ? tarn::kPower : tarn::kRelease;
        int x = 0, y = 0;
        ASSERT_TRUE(abusehost::controlCentre(parameter, static_cast<int>(width),
                                             static_cast<int>(height), x, y));
        const auto serve = [&f] {
            for (int i = 0; i < 3; ++i) {
                f.instance->fireFds();
                f.instance->fireTimers();
            }
        };
        if (how == Host::OneEventPerCall) f.instance->limitOutputEvents(1);
        abusehost::sendPointer(display, window, ButtonPress, x, y);
        if (how == Host::FlushesAfterTwoClicks) {
            abusehost::sendPointer(display, window, ButtonRelease, x, y);
            abusehost::sendPointer(display, window, ButtonPress, x, y);
            abusehost::sendPointer(display, window, ButtonRelease, x, y);
        } else {
            abusehost::sendPointer(display, window, MotionNotify, x, y - 20);
            if (how == Host::OneEventPerCall) {
                abusehost::sendPointer(display, window, ButtonRelease, x, y - 20);
            }
        }
        serve();
        if (how == Host::DestroysDuringADrag) f.gui->destroy(p);
        for (int i = 0; i < 6; ++i) f.instance->flush({});
        const std::vector<testhost::ClapOutputRecord>& sent = f.instance->outputEvents();
        EXPECT_TRUE(balancedGestures(sent, static_cast<clap::Id>(parameter)));
        // The host ends up with the value the plug-in has: a value its list
        // refused is sent again.
        double last = -1.0, value = -2.0;
        for (const testhost::ClapOutputRecord& e : sent) {
            if (e.id == static_cast<clap::Id>(parameter) && e.type == clap::kEventParamValue) {
                last = e.value;
            }
        }
        ASSERT_TRUE(f.instance->value(static_cast<clap::Id>(parameter), value));
        EXPECT_EQ(last, value);
        f.gui->destroy(p);
        XCloseDisplay(display);
    }
}

}  // namespace
