// Vst3PlugView: the plug-in's window as a VST 3 plug view, embedded in the
// host's X11 window by its id.
//
// It runs no thread and no loop of its own: the X connection's descriptor
// and a timer are registered with the run loop the host's frame offers, and
// both only call the window's idle(). Without a run loop the view refuses to
// attach, as a Linux host must offer one. Size changes go through the
// host's frame (resizeView, then the host's onSize); the content scale
// factor scales the window. Edits in the window reach the host as
// beginEdit/performEdit/endEdit, like any controller's.
//
// The view holds a reference to its component, so a host that keeps the
// view longer than the controller still finds it alive. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "vst3/component.h"
#include "vst3/vst3_view_abi.h"

namespace tarnui {
class Editor;
}

namespace zor {

class Vst3PlugView final : public vst3::IPlugView,
                           public vst3::IPlugViewContentScaleSupport,
                           private Vst3ViewLink {
public:
    explicit Vst3PlugView(Vst3Component& component);
    ~Vst3PlugView();

    vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
    uint32_t addRef() override;
    uint32_t release() override;

    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float distance) override;
    vst3::tresult onKeyDown(vst3::char16 key, int16_t keyCode, int16_t modifiers) override;
    vst3::tresult onKeyUp(vst3::char16 key, int16_t keyCode, int16_t modifiers) override;
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool state) override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    vst3::tresult setContentScaleFactor(float factor) override;

    // A value the host set on the controller, for the window to show.
    void showParameter(int32_t index, float plain) override;

private:
    // The run loop's two callers of idle(), as objects of their own: the
    // host tells them apart by their addresses.
    struct TimerIdler final : vst3::ITimerHandler {
        explicit TimerIdler(Vst3PlugView& view) : view_(view) {}
        vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
        uint32_t addRef() override { return view_.addRef(); }
        uint32_t release() override { return view_.release(); }
        void onTimer() override;
        Vst3PlugView& view_;
    };
    struct EventIdler final : vst3::IEventHandler {
        explicit EventIdler(Vst3PlugView& view) : view_(view) {}
        vst3::tresult queryInterface(const vst3::TUID iid, void** object) override;
        uint32_t addRef() override { return view_.addRef(); }
        uint32_t release() override { return view_.release(); }
        void onFDIsSet(int fd) override;
        Vst3PlugView& view_;
    };

    void idle();
    void detach();

    std::atomic<uint32_t> references_{0};
    Vst3Component& component_;
    std::unique_ptr<tarnui::Editor> editor_;
    vst3::IPlugFrame* frame_ = nullptr;
    vst3::IRunLoop* runLoop_ = nullptr;
    TimerIdler timer_{*this};
    EventIdler events_{*this};
    bool attached_ = false;
};

// What the class description names as its editor: a new view of `component`.
vst3::IPlugView* createTarnCompView(Vst3Component& component);

}  // namespace zor
