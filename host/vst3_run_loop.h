// The frame a VST 3 host puts around a plug view, with the run loop Linux
// hosts offer through it: the view's file descriptors and timers are kept
// here and served by spin(), the way a host's main loop would. Records the
// view's resize requests and answers each with the view's onSize.
// One thread only; for the tests of an editor view.
#pragma once

#include <cstdint>
#include <vector>

#include "vst3/vst3_view_abi.h"

namespace vst3host {

class RunLoopFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    // withRunLoop false: a frame that offers no run loop.
    explicit RunLoopFrame(bool withRunLoop = true) : withRunLoop_(withRunLoop) {}

    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }

    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, int fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler, uint64_t milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Serves descriptors and timers for `milliseconds` of wall time.
    void spin(int milliseconds);

    size_t eventHandlers() const { return fds_.size(); }
    size_t timers() const { return timers_.size(); }
    int timerCalls = 0;
    int eventCalls = 0;
    std::vector<vst3::ViewRect> resizes;

private:
    struct Fd {
        vst3::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        vst3::ITimerHandler* handler;
        uint64_t interval;
        int64_t due;
    };
    bool withRunLoop_;
    std::vector<Fd> fds_;
    std::vector<Timer> timers_;
};

}  // namespace vst3host
