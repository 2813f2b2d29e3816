/*
 * Connects the host's gui, timer and file-descriptor callbacks to an editor window held by the
 * plug-in instance. create makes the ClapWindow with its editor still closed, setParent opens it
 * inside the host's X11 window, and from then on the host's timer or activity on the X connection
 * runs tick. Values reach the window in tick, which compares the core with what was last shown,
 * and leave it through write, which stores an edit in the core before reporting it to the
 * instance. destroy closes everything again.
 */
#include "clap/tarncomp_clap_window.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "clap/clap_abi.h"
#include "clap/clap_instance.h"
#include "window/editor.h"

namespace tarn {
namespace {

using zor::clapformat::Instance;

// The window's pace: events, the meter and repaints about 30 times a second.
constexpr uint32_t kTimerPeriodMs = 33;

// The cast is unchecked, so T must be the type that belongs to id. The functions inside the
// returned table may still need their own null checks.
template <typename T>
const T* hostExtension(const clap::Host* host, const char* id) {
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// Keeps references to the instance and to the host's timer table, so it must not outlive either;
// the instance owns it through its window member.
class ClapWindow final : public zor::clapformat::WindowGlue {
public:
    // shown_ starts at -1, outside the normalised range 0..1, so the first tick sends every
    // parameter to the editor. The editor's callbacks capture this, so the object has to stay at
    // one address.
    ClapWindow(Instance& instance, const clap::HostTimerSupport& timers)
        : instance_(instance),
          timers_(timers),
          fds_(hostExtension<clap::HostPosixFdSupport>(instance.host, clap::kExtPosixFdSupport)),
          editor_([this](int32_t parameter, float plain) { write(parameter, plain); }),
          shown_(static_cast<size_t>(instance.core->numParameters()), -1.0f) {
        editor_.setEditGestures(
            [this](int32_t parameter) { instance_.windowGesture(parameter, true); },
            [this](int32_t parameter) { instance_.windowGesture(parameter, false); });
    }

    ~ClapWindow() override { close(); }

    tarnui::Editor& editor() { return editor_; }

    bool open(unsigned long parent) {
        // X11 uses 0 for "no window", so it cannot be a parent.
        if (editor_.isOpen() || parent == 0) return false;
        // The timer comes first because the window cannot run without it; if the host refuses, no
        // editor has been opened yet. If the editor then fails to open, close takes the timer
        // back.
        if (!timers_.register_timer(instance_.host, kTimerPeriodMs, &timer_)) return false;
        if (!editor_.open(parent)) {
            close();
            return false;
        }
        fd_ = editor_.connectionFd();
        if (fds_ == nullptr || fd_ < 0 ||
            !fds_->register_fd(instance_.host, fd_, clap::kPosixFdRead)) {
            fd_ = -1;  // the timer alone keeps the window going
        }
        // Fills in the current values at once, so the window does not wait a timer period for
        // them.
        tick();
        return true;
    }

    // May be called repeatedly: each registration is marked invalid once removed, so a second call
    // does not unregister it again. The descriptor is unregistered before the editor closes, while
    // it still belongs to the window's connection.
    void close() {
        if (timer_ != clap::kInvalidId) timers_.unregister_timer(instance_.host, timer_);
        timer_ = clap::kInvalidId;
        if (fd_ >= 0 && fds_ != nullptr) fds_->unregister_fd(instance_.host, fd_);
        fd_ = -1;
        editor_.close();
    }

    // The size the host last gave the window, or the one the window asked
    // for since: the X server confirms a resize only later, and the host
    // asks back at once.
    void sizeSet(uint32_t width, uint32_t height) {
        width_ = width;
        height_ = height;
    }

    // Any size from the smallest usable one up to what cairo can draw.
    void clampSize(uint32_t& width, uint32_t& height) const {
        const auto minimumWidth = static_cast<uint32_t>(editor_.minimumWidth());
        const auto minimumHeight = static_cast<uint32_t>(editor_.minimumHeight());
        constexpr uint32_t kLargest = 16384;  // X11's limit for a side is larger; cairo's not
        width = width < minimumWidth ? minimumWidth : (width > kLargest ? kLargest : width);
        height = height < minimumHeight ? minimumHeight : (height > kLargest ? kLargest : height);
    }

    // A new scale. An open window wants its size scaled alike, as a VST 3
    // view asks its frame: get_size answers that size at once and the host
    // is asked to resize to it; the window itself keeps its size until the
    // host's set_size.
    void rescale(double scale) {
        if (!editor_.isOpen()) {
            editor_.setScaleFactor(scale);
            return;
        }
        uint32_t width = 0, height = 0;
        // Starts from the remembered size because the editor may not have been resized yet. Going
        // from scale 1 to 1.5 and then 2, a width of 400 becomes 600 and then 800; starting again
        // from the editor's 400 would give 533.
        if (!sizeKnown(width, height)) {
            width = static_cast<uint32_t>(editor_.width());
            height = static_cast<uint32_t>(editor_.height());
        }
        // The factor is read back after setting it, so the ratio follows what the editor took, not
        // what was asked for. An unchanged factor leaves the size alone and the host undisturbed.
        const double before = editor_.scaleFactor();
        editor_.setScaleFactor(scale);
        const double ratio = editor_.scaleFactor() / before;
        if (ratio == 1.0) return;
        width = static_cast<uint32_t>(std::lround(width * ratio));
        height = static_cast<uint32_t>(std::lround(height * ratio));
        clampSize(width, height);
        // Must precede request_resize, since the host may ask for the size from inside that call.
        sizeSet(width, height);
        const auto* gui = hostExtension<clap::HostGui>(instance_.host, clap::kExtGui);
        if (gui != nullptr && gui->request_resize != nullptr) {
            gui->request_resize(instance_.host, width, height);
        }
    }
    bool sizeKnown(uint32_t& width, uint32_t& height) const {
        // A width of 0 means that no size has been recorded yet.
        if (width_ == 0 || !editor_.isOpen()) return false;
        width = width_;
        height = height_;
        return true;
    }

    // The test against kInvalidId matters after close, when timer_ itself is invalid: two invalid
    // ids must not count as a match.
    bool ownsTimer(clap::Id id) const { return id != clap::kInvalidId && id == timer_; }
    bool ownsFd(int fd) const { return fd >= 0 && fd == fd_; }

    // Shows what changed in the plug-in (automation, presets, state, the
    // meter), then lets the window handle its events and repaint.
    void tick() {
        zor::Plugin& core = *instance_.core;
        for (int32_t i = 0; i < core.numParameters(); ++i) {
            const float value = core.parameterValue(i);
            // An exact comparison is enough, as shown_ holds an earlier reading of the same value.
            // The cache is normalised, while the editor is given the plain value.
            if (value == shown_[static_cast<size_t>(i)]) continue;
            shown_[static_cast<size_t>(i)] = value;
            editor_.setParameter(i, core.parameters[static_cast<size_t>(i)].toPlain(value));
        }
        editor_.idle();
    }

private:
    void write(int32_t parameter, float plain) {
        zor::Plugin& core = *instance_.core;
        if (!core.setParameterPlain(parameter, plain)) return;
        // Reads the value back from the core, so the next tick does not take the user's own edit
        // for an outside change and send it to the editor again.
        shown_[static_cast<size_t>(parameter)] = core.parameterValue(parameter);
        instance_.editedInWindow(parameter);
    }

    Instance& instance_;
    const clap::HostTimerSupport& timers_;
    const clap::HostPosixFdSupport* fds_;
    tarnui::Editor editor_;
    std::vector<float> shown_;  // the normalised values the window shows
    clap::Id timer_ = clap::kInvalidId;
    int fd_ = -1;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// The cast is unchecked and relies on create having put a ClapWindow there. Null before create and
// after destroy, which the callbacks test for.
ClapWindow* windowOf(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    return instance != nullptr ? static_cast<ClapWindow*>(instance->window.get()) : nullptr;
}

bool supported(const char* api, bool floating) {
    return api != nullptr && std::strcmp(api, clap::kWindowApiX11) == 0 && !floating;
}

bool isApiSupported(const clap::Plugin*, const char* api, bool floating) {
    return supported(api, floating);
}

bool preferredApi(const clap::Plugin*, const char** api, bool* floating) {
    if (api == nullptr || floating == nullptr) return false;
    *api = clap::kWindowApiX11;
    *floating = false;
    return true;
}

bool create(const clap::Plugin* plugin, const char* api, bool floating) {
    Instance* instance = Instance::of(plugin);
    // An existing window must be destroyed before another can be created; replacing it here would
    // close one the host still uses.
    if (instance == nullptr || instance->window || !supported(api, floating)) return false;
    // The window runs on the host's timer, never on a thread of its own.
    const auto* timers =
        hostExtension<clap::HostTimerSupport>(instance->host, clap::kExtTimerSupport);
    // Both functions are required up front because open and close call them without checking.
    if (timers == nullptr || timers->register_timer == nullptr ||
        timers->unregister_timer == nullptr) {
        return false;
    }
    auto* window = new (std::nothrow) ClapWindow(*instance, *timers);
    if (window == nullptr) return false;
    instance->window.reset(window);
    return true;
}

void destroy(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    // The destructor closes the editor and removes the timer and descriptor, so the host need not
    // hide the window first.
    if (instance != nullptr) instance->window.reset();
}

bool setScale(const clap::Plugin* plugin, double scale) {
    ClapWindow* window = windowOf(plugin);
    // Rejects NaN, infinities, zero and negative scales, since rescale divides one factor by
    // another and multiplies the size by the result.
    if (window == nullptr || !std::isfinite(scale) || !(scale > 0.0)) return false;
    window->rescale(scale);
    return true;
}

bool getSize(const clap::Plugin* plugin, uint32_t* width, uint32_t* height) {
    ClapWindow* window = windowOf(plugin);
    if (window == nullptr || width == nullptr || height == nullptr) return false;
    // Three sources in order: the remembered size, the open editor's own size, and before opening
    // the size it would open with.
    if (window->sizeKnown(*width, *height)) return true;
    tarnui::Editor& editor = window->editor();
    *width = static_cast<uint32_t>(editor.isOpen() ? editor.width() : editor.openingWidth());
    *height = static_cast<uint32_t>(editor.isOpen() ? editor.height() : editor.openingHeight());
    return true;
}

bool canResize(const clap::Plugin* plugin) {
    return windowOf(plugin) != nullptr;
}

// Any size from the smallest usable one up: the layout follows, as in LV2.
bool resizeHints(const clap::Plugin* plugin, clap::GuiResizeHints* hints) {
    // Both directions are free and no aspect ratio is kept, so the two zeros for the ratio go
    // unused.
    if (windowOf(plugin) == nullptr || hints == nullptr) return false;
    *hints = clap::GuiResizeHints{true, true, false, 0, 0};
    return true;
}

bool adjustSize(const clap::Plugin* plugin, uint32_t* width, uint32_t* height) {
    ClapWindow* window = windowOf(plugin);
    if (window == nullptr || width == nullptr || height == nullptr) return false;
    window->clampSize(*width, *height);
    return true;
}

bool setSize(const clap::Plugin* plugin, uint32_t width, uint32_t height) {
    ClapWindow* window = windowOf(plugin);
    if (window == nullptr || !window->editor().isOpen()) return false;
    // Clamps again for hosts that skip adjust_size. It changes the local copies, so the editor and
    // the remembered size get the same numbers: a width of 20000 becomes 16384 in both.
    adjustSize(plugin, &width, &height);
    window->editor().resize(static_cast<int>(width), static_cast<int>(height));
    window->sizeSet(width, height);
    return true;
}

bool setParent(const clap::Plugin* plugin, const clap::Window* parent) {
    ClapWindow* window = windowOf(plugin);
    // The api has to be checked before x11 is read, because the handle has that meaning only for
    // an X11 window.
    if (window == nullptr || parent == nullptr || parent->api == nullptr ||
        std::strcmp(parent->api, clap::kWindowApiX11) != 0) {
        return false;
    }
    return window->open(parent->x11);
}

// Floating windows are not offered, so there is nothing to be transient for.
bool setTransient(const clap::Plugin*, const clap::Window*) {
    return false;
}

void suggestTitle(const clap::Plugin*, const char*) {}

// Fails until setParent has opened the editor, since create alone makes nothing that could be
// shown.
bool setShown(const clap::Plugin* plugin, bool shown) {
    ClapWindow* window = windowOf(plugin);
    if (window == nullptr || !window->editor().isOpen()) return false;
    window->editor().setVisible(shown);
    return true;
}

bool show(const clap::Plugin* plugin) {
    return setShown(plugin, true);
}

bool hide(const clap::Plugin* plugin) {
    return setShown(plugin, false);
}

void onTimer(const clap::Plugin* plugin, clap::Id timer) {
    ClapWindow* window = windowOf(plugin);
    // A call with another id, or one that arrives after the window closed, is ignored.
    if (window != nullptr && window->ownsTimer(timer)) window->tick();
}

// The event flags are not needed: any activity on the connection runs the same tick as the timer.
void onFd(const clap::Plugin* plugin, int fd, uint32_t) {
    ClapWindow* window = windowOf(plugin);
    if (window != nullptr && window->ownsFd(fd)) window->tick();
}

// The entries are matched by position, so they must keep the field order of clap::PluginGui.
// Swapping two of the same type, such as show and hide, would still compile.
const clap::PluginGui kGui = {&isApiSupported, &preferredApi, &create,       &destroy,    &setScale,
                              &getSize,        &canResize,    &resizeHints,  &adjustSize, &setSize,
                              &setParent,      &setTransient, &suggestTitle, &show,       &hide};
const clap::PluginTimerSupport kTimers = {&onTimer};
const clap::PluginPosixFdSupport kFds = {&onFd};

}  // namespace

// The id must not be null, as strcmp reads it. The tables returned are constants shared by all
// instances; each callback finds its own window from the plugin argument.
const void* clapWindowExtension(const char* id) {
    if (std::strcmp(id, clap::kExtGui) == 0) return &kGui;
    if (std::strcmp(id, clap::kExtTimerSupport) == 0) return &kTimers;
    if (std::strcmp(id, clap::kExtPosixFdSupport) == 0) return &kFds;
    return nullptr;
}

}  // namespace tarn
