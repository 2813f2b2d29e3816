/*
 * Plays the host side of a plug view's frame: handlers for descriptors and timers are put in two
 * lists, and are called only while spin() runs. Each pass of spin() waits briefly in poll, serves
 * the readable descriptors, then the timers that are due. The lists hold plain pointers, so a
 * handler has to stay alive until it is unregistered.
 */
#include "host/vst3_run_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace vst3host {
namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

vst3::tresult RunLoopFrame::queryInterface(const vst3::TUID iid, void** object) {
    // The two interfaces are separate bases at different addresses, so each answer is cast to the
    // one asked for before it becomes a void pointer.
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIPlugFrameIid)) {
        *object = static_cast<vst3::IPlugFrame*>(this);
        return vst3::kResultOk;
    }
    if (withRunLoop_ && vst3::sameUid(iid, vst3::kIRunLoopIid)) {
        *object = static_cast<vst3::IRunLoop*>(this);
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult RunLoopFrame::resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr) return vst3::kInvalidArgument;
    // Recorded before the view answers, so a size it refuses is listed too.
    resizes.push_back(*newSize);
    return view->onSize(newSize);
}

vst3::tresult RunLoopFrame::registerEventHandler(vst3::IEventHandler* handler, int fd) {
    if (handler == nullptr || fd < 0) return vst3::kInvalidArgument;
    fds_.push_back({handler, fd});
    return vst3::kResultOk;
}

vst3::tresult RunLoopFrame::unregisterEventHandler(vst3::IEventHandler* handler) {
    const auto before = fds_.size();
    // Removes each entry of this handler, whatever its descriptor.
    fds_.erase(std::remove_if(fds_.begin(), fds_.end(),
                              [&](const Fd& entry) { return entry.handler == handler; }),
               fds_.end());
    return fds_.size() < before ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult RunLoopFrame::registerTimer(vst3::ITimerHandler* handler, uint64_t milliseconds) {
    if (handler == nullptr || milliseconds == 0) return vst3::kInvalidArgument;
    timers_.push_back({handler, milliseconds, nowMs() + static_cast<int64_t>(milliseconds)});
    return vst3::kResultOk;
}

vst3::tresult RunLoopFrame::unregisterTimer(vst3::ITimerHandler* handler) {
    const auto before = timers_.size();
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& entry) { return entry.handler == handler; }),
                  timers_.end());
    return timers_.size() < before ? vst3::kResultOk : vst3::kInvalidArgument;
}

void RunLoopFrame::spin(int milliseconds) {
    const int64_t end = nowMs() + milliseconds;
    for (int64_t now = nowMs(); now < end; now = nowMs()) {
        std::vector<pollfd> polled;
        for (const Fd& entry : fds_) polled.push_back({entry.fd, POLLIN, 0});
        // The 5 ms limit lets timers be checked when no descriptor is ready; with none registered
        // this is just a short sleep.
        poll(polled.data(), polled.size(), 5);
        // Handlers may unregister themselves: serve from copies.
        const std::vector<Fd> fds = fds_;
        // `fds` was copied before a handler ran in this pass, so index i means the same entry in
        // both lists.
        for (size_t i = 0; i < polled.size() && i < fds.size(); ++i) {
            if ((polled[i].revents & POLLIN) != 0) {
                ++eventCalls;
                fds[i].handler->onFDIsSet(fds[i].fd);
            }
        }
        const std::vector<Timer> timers = timers_;
        for (const Timer& timer : timers) {
            if (timer.due > nowMs()) continue;
            // Rescheduled in the live list before the call, counting from now: a 20 ms timer due
            // at 100 and served at 107 is next due at 127, and missed ticks are not made up.
            for (Timer& kept : timers_) {
                if (kept.handler == timer.handler)
                    kept.due = nowMs() + static_cast<int64_t>(kept.interval);
            }
            ++timerCalls;
            timer.handler->onTimer();
        }
    }
}

}  // namespace vst3host
