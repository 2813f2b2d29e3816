/*
 * Embeds the editor in a host's X11 window and carries values between editor, component and host.
 * Edits go from the editor's callbacks into the component; values to display come back through
 * showParameter. setFrame has to come before attached, since it finds the run loop on which
 * attached registers the two handlers that end in idle. detach undoes this for removal,
 * destruction and a change of frame, and attached_ keeps it from running twice.
 */
#include "vst3/plug_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "vst3/component.h"
#include "window/editor.h"

namespace zor {
namespace {

// The window's repaint and meter rate when the host's timer drives it.
constexpr uint64_t kTimerMilliseconds = 33;

}  // namespace

// The editor is created and filled with the current values before setView makes the view known to
// the component, so no value can arrive for an editor that is not there yet. The reference taken
// first keeps the component valid for the callbacks.
Vst3PlugView::Vst3PlugView(Vst3Component& component) : component_(component) {
    component_.addRef();
    editor_ = std::make_unique<tarnui::Editor>(
        [this](int32_t index, float plain) { component_.editFromWindow(index, plain); });
    editor_->setEditGestures([this](int32_t index) { component_.beginEditFromWindow(index); },
                             [this](int32_t index) { component_.endEditFromWindow(index); });
    for (int32_t i = 0; i < component_.plugin().numParameters(); ++i) {
        editor_->setParameter(i, component_.controllerPlain(i));
    }
    component_.setView(this);
}

Vst3PlugView::~Vst3PlugView() {
    // The window closes while the run loop can still be told, the editor and its callbacks go
    // next, and the component is released last because that may delete it.
    detach();
    editor_.reset();
    component_.setView(nullptr, this);
    component_.release();
}

vst3::IPlugView* createTarnCompView(Vst3Component& component) {
    auto* view = new (std::nothrow) Vst3PlugView(component);
    if (view != nullptr) view->addRef();
    return view;
}

vst3::tresult Vst3PlugView::queryInterface(const vst3::TUID iid, void** object) {
    if (object == nullptr) return vst3::kInvalidArgument;
    void* found = nullptr;
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIPlugViewIid)) {
        // Each base has its own address inside the object, so the cast must come before the
        // conversion to void*. FUnknown is answered with the IPlugView base, which gives the view
        // one stable identity pointer.
        found = static_cast<vst3::IPlugView*>(this);
    } else if (vst3::sameUid(iid, vst3::kIPlugViewContentScaleSupportIid)) {
        found = static_cast<vst3::IPlugViewContentScaleSupport*>(this);
    }
    *object = found;
    if (found == nullptr) return vst3::kNoInterface;
    addRef();
    return vst3::kResultOk;
}

uint32_t Vst3PlugView::addRef() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Vst3PlugView::release() {
    // fetch_sub returns the old count, so an old count of 1 gives 0 and deletes. The result is
    // kept in a local because the members are gone by the return.
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

vst3::tresult Vst3PlugView::isPlatformTypeSupported(vst3::FIDString type) {
    return type != nullptr && std::strcmp(type, vst3::kPlatformTypeX11EmbedWindowID) == 0
               ? vst3::kResultTrue
               : vst3::kResultFalse;
}

vst3::tresult Vst3PlugView::attached(void* parent, vst3::FIDString type) {
    if (attached_) return vst3::kResultFalse;  // one window per view
    if (isPlatformTypeSupported(type) != vst3::kResultTrue || parent == nullptr) {
        return vst3::kResultFalse;
    }
    // The window is driven by the host's run loop alone.
    if (runLoop_ == nullptr) return vst3::kResultFalse;
    // For X11 the pointer carries the window id itself and is not dereferenced. If opening fails,
    // nothing has been registered and attached_ is still false, so the host may try again.
    if (!editor_->open(reinterpret_cast<unsigned long>(parent))) return vst3::kResultFalse;
    attached_ = true;
    runLoop_->registerEventHandler(&events_, editor_->connectionFd());
    runLoop_->registerTimer(&timer_, kTimerMilliseconds);
    return vst3::kResultOk;
}

void Vst3PlugView::detach() {
    if (!attached_) return;
    // Cleared first, so an idle call arriving during the teardown does nothing. The handlers are
    // unregistered before close because the run loop watches the descriptor of the editor's
    // connection.
    attached_ = false;
    if (runLoop_ != nullptr) {
        runLoop_->unregisterTimer(&timer_);
        runLoop_->unregisterEventHandler(&events_);
    }
    editor_->close();
}

vst3::tresult Vst3PlugView::removed() {
    if (!attached_) return vst3::kResultFalse;
    detach();
    return vst3::kResultOk;
}

vst3::tresult Vst3PlugView::onWheel(float) {
    return vst3::kResultFalse;  // the window takes the wheel from X itself
}

vst3::tresult Vst3PlugView::onKeyDown(vst3::char16, int16_t, int16_t) {
    // Keys the host passes on are not taken: its shortcuts keep working.
    return vst3::kResultFalse;
}

vst3::tresult Vst3PlugView::onKeyUp(vst3::char16, int16_t, int16_t) {
    return vst3::kResultFalse;
}

vst3::tresult Vst3PlugView::getSize(vst3::ViewRect* size) {
    if (size == nullptr) return vst3::kInvalidArgument;
    *size = vst3::ViewRect{0, 0, editor_->width(), editor_->height()};
    return vst3::kResultOk;
}

vst3::tresult Vst3PlugView::onSize(vst3::ViewRect* newSize) {
    if (newSize == nullptr) return vst3::kInvalidArgument;
    vst3::ViewRect allowed = *newSize;
    checkSizeConstraint(&allowed);
    editor_->resize(allowed.right - allowed.left, allowed.bottom - allowed.top);
    return vst3::kResultOk;
}

vst3::tresult Vst3PlugView::onFocus(vst3::TBool) {
    return vst3::kResultOk;
}

vst3::tresult Vst3PlugView::setFrame(vst3::IPlugFrame* frame) {
    // A frame changed while attached would take the handlers with it.
    if (attached_ && frame != frame_) detach();
    frame_ = frame;
    // Cleared before the query, so a null frame or one without a run loop leaves it null and
    // attached then refuses.
    runLoop_ = nullptr;
    void* found = nullptr;
    if (frame_ != nullptr &&
        frame_->queryInterface(vst3::kIRunLoopIid.bytes, &found) == vst3::kResultOk &&
        found != nullptr) {
        runLoop_ = static_cast<vst3::IRunLoop*>(found);
        // The frame owns the run loop and outlives the view's use of it.
        runLoop_->release();
    }
    return vst3::kResultOk;
}

vst3::tresult Vst3PlugView::canResize() {
    return vst3::kResultTrue;
}

vst3::tresult Vst3PlugView::checkSizeConstraint(vst3::ViewRect* rect) {
    if (rect == nullptr) return vst3::kInvalidArgument;
    // Left and top stay put and the far edges move out. With a minimum width of 400, left 10 and
    // right 110 become 10 and 410.
    rect->right = rect->left + std::max(rect->right - rect->left, editor_->minimumWidth());
    rect->bottom = rect->top + std::max(rect->bottom - rect->top, editor_->minimumHeight());
    return vst3::kResultTrue;
}

vst3::tresult Vst3PlugView::setContentScaleFactor(float factor) {
    if (!std::isfinite(factor) || factor <= 0.0f) return vst3::kInvalidArgument;
    // The window keeps its size when its scale changes; the view asks the
    // host for the size scaled alike, and the host answers with onSize.
    const double before = editor_->scaleFactor();
    const int width = editor_->width();
    const int height = editor_->height();
    editor_->setScaleFactor(factor);
    // Uses the scale the editor reports afterwards, not the requested factor. Going from 1.0 to
    // 1.5, a 600 by 400 window asks for 900 by 600.
    const double ratio = editor_->scaleFactor() / before;
    if (frame_ != nullptr) {
        vst3::ViewRect wanted{0, 0, static_cast<int32_t>(std::lround(width * ratio)),
                              static_cast<int32_t>(std::lround(height * ratio))};
        frame_->resizeView(this, &wanted);
    }
    return vst3::kResultOk;
}

void Vst3PlugView::showParameter(int32_t index, float plain) {
    editor_->setParameter(index, plain);
}

void Vst3PlugView::idle() {
    if (attached_) editor_->idle();
}

vst3::tresult Vst3PlugView::TimerIdler::queryInterface(const vst3::TUID iid, void** object) {
    if (object == nullptr) return vst3::kInvalidArgument;
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kITimerHandlerIid)) {
        *object = this;
        // The count is the view's own, so a run loop that holds this reference keeps the view
        // alive too.
        addRef();
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

void Vst3PlugView::TimerIdler::onTimer() {
    view_.idle();
}

vst3::tresult Vst3PlugView::EventIdler::queryInterface(const vst3::TUID iid, void** object) {
    if (object == nullptr) return vst3::kInvalidArgument;
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIEventHandlerIid)) {
        *object = this;
        addRef();
        return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
}

void Vst3PlugView::EventIdler::onFDIsSet(int) {
    view_.idle();
}

}  // namespace zor
