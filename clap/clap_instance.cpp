#include "clap/clap_instance.h"

#include <cmath>
#include <utility>

#include "clap/param_values.h"

namespace zor {
namespace clapformat {
namespace {

// The host's channel list of the first port, or null when it has fewer
// channels than the plug-in needs or none in single precision.
float* const* channelsOf(const clap::AudioBuffer* buffers, uint32_t count, int32_t needed) {
    if (needed <= 0 || buffers == nullptr || count < 1) return nullptr;
    const clap::AudioBuffer& port = buffers[0];
    if (port.data32 == nullptr || port.channel_count < static_cast<uint32_t>(needed)) {
        return nullptr;
    }
    return port.data32;
}

}  // namespace

Instance::Instance(const clap::Host* hostIn, std::unique_ptr<Plugin> coreIn)
    : host(hostIn), core(std::move(coreIn)) {
    inputScratch_.assign(static_cast<size_t>(core->numInputs > 0 ? core->numInputs : 1), nullptr);
    outputScratch_.assign(static_cast<size_t>(core->numOutputs > 0 ? core->numOutputs : 1),
                          nullptr);
    const auto parameters = static_cast<size_t>(core->numParameters());
    edited_.reset(new std::atomic<bool>[parameters]);
    editsBegun_.reset(new std::atomic<uint32_t>[parameters]);
    editsEnded_.reset(new std::atomic<uint32_t>[parameters]);
    for (size_t i = 0; i < parameters; ++i) {
        edited_[i].store(false);
        editsBegun_[i].store(0);
        editsEnded_[i].store(0);
    }
    beginsSeen_.assign(parameters, 0);
    gestureOpen_.assign(parameters, 0);
    core->hostLink = this;
}

// The window goes first: it may still read the plug-in.
Instance::~Instance() {
    window.reset();
}

void Instance::requestFlush() const {
    const auto* params =
        host != nullptr && host->get_extension != nullptr
            ? static_cast<const clap::HostParams*>(host->get_extension(host, clap::kExtParams))
            : nullptr;
    if (params != nullptr && params->request_flush != nullptr) params->request_flush(host);
}

void Instance::editedInWindow(int32_t index) {
    if (index < 0 || index >= core->numParameters()) return;
    edited_[index].store(true, std::memory_order_release);
    requestFlush();
}

void Instance::windowGesture(int32_t index, bool begin) {
    if (index < 0 || index >= core->numParameters()) return;
    (begin ? editsBegun_ : editsEnded_)[index].fetch_add(1, std::memory_order_release);
    requestFlush();
}

void Instance::sendWindowEdits() {
    for (int32_t i = 0; i < core->numParameters(); ++i) {
        const auto n = static_cast<size_t>(i);
        // The value first: a write seen here was begun before, so its begin
        // is seen by the loads after it.
        const bool edited = edited_[i].load(std::memory_order_relaxed) &&
                            edited_[i].exchange(false, std::memory_order_acquire);
        const uint32_t begun = editsBegun_[i].load(std::memory_order_acquire);
        uint32_t ended = editsEnded_[i].load(std::memory_order_acquire);
        // An edit begun and ended after `begun` was read: its begin is for
        // the next send, and so is its end.
        if (static_cast<int32_t>(begun - ended) < 0) ended = begun;
        // What the host's list refuses is sent next time, in the same order:
        // no value before its begin, no end before its last value.
        const auto retry = [this, i, edited] {
            if (edited) edited_[i].store(true, std::memory_order_release);
        };
        if (begun != beginsSeen_[n] && gestureOpen_[n] == 0) {
            if (!announceGesture(i, clap::kEventParamGestureBegin)) {
                retry();
                continue;
            }
            gestureOpen_[n] = 1;
        }
        if (gestureOpen_[n] != 0) beginsSeen_[n] = begun;
        if (edited && !pushValue(i, core->parameterValue(i))) {
            retry();
            continue;
        }
        // Every edit begun so far has ended: so has the gesture. A list
        // that takes no more keeps it open until the next send.
        if (gestureOpen_[n] != 0 && begun == ended &&
            announceGesture(i, clap::kEventParamGestureEnd)) {
            gestureOpen_[n] = 0;
        }
    }
}

uint32_t Instance::reportTime() const {
    if (splitter_ == nullptr) return 0;
    // The first frame of the piece being processed, which is within the
    // block and never earlier than an event sent before.
    uint32_t time = splitter_->position();
    if (blockFrames_ > 0 && time >= blockFrames_) time = blockFrames_ - 1;
    return time;
}

bool Instance::announceGesture(int32_t index, uint16_t type) {
    const clap::OutputEvents* out = outEvents_;
    if (out == nullptr || out->try_push == nullptr) return false;
    clap::EventParamGesture event{};
    event.header.size = sizeof event;
    event.header.time = reportTime();
    event.header.space_id = clap::kCoreEventSpace;
    event.header.type = type;
    event.header.flags = 0;
    event.param_id = static_cast<clap::Id>(index);
    return out->try_push(out, &event.header);
}

Instance* Instance::of(const clap::Plugin* plugin) {
    return plugin != nullptr ? static_cast<Instance*>(plugin->plugin_data) : nullptr;
}

bool Instance::activate(double sampleRate, uint32_t, uint32_t maxFrames) {
    // A rate that is no rate cannot be prepared for; say so instead of
    // running at a rate the host does not use.
    if (active || !std::isfinite(sampleRate) || !(sampleRate > 0.0)) return false;
    core->setSampleRate(sampleRate);
    const uint32_t largest = maxFrames < (1u << 30) ? maxFrames : (1u << 30);
    if (largest > 0) core->setBlockSize(static_cast<int32_t>(largest));
    core->activate();
    active = true;
    return true;
}

void Instance::applyEvent(const clap::EventHeader& event) {
    if (event.space_id != clap::kCoreEventSpace || event.type != clap::kEventParamValue ||
        event.size < sizeof(clap::EventParamValue)) {
        return;
    }
    const auto& change = reinterpret_cast<const clap::EventParamValue&>(event);
    if (change.param_id >= static_cast<uint32_t>(core->numParameters())) return;
    const int32_t index = static_cast<int32_t>(change.param_id);
    const ParameterInfo& info = core->parameters[static_cast<size_t>(index)];
    // The meter is the plug-in's to write.
    if (info.writtenByPlugin) return;
    // Clamps, refuses NaN and notifies the plug-in, as a VST 2 host's write does.
    core->storeNormalized(index, fromClapValue(info, change.value));
}

void Instance::applyEvents(const clap::InputEvents* in, BlockSplitter* splitter) {
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap::EventHeader* event = in->get(in, i);
        if (event == nullptr) continue;
        if (splitter != nullptr) splitter->runTo(event->time);
        applyEvent(*event);
    }
}

int32_t Instance::process(const clap::Process& block) {
    if (!active) return clap::kProcessError;
    float* const* inputs =
        channelsOf(block.audio_inputs, block.audio_inputs_count, core->numInputs);
    float* const* outputs =
        channelsOf(block.audio_outputs, block.audio_outputs_count, core->numOutputs);
    BlockSplitter splitter(*core, inputs, outputs, block.frames_count, inputScratch_.data(),
                           outputScratch_.data());
    outEvents_ = block.out_events;
    splitter_ = &splitter;
    blockFrames_ = block.frames_count;
    sendWindowEdits();
    applyEvents(block.in_events, &splitter);
    splitter.finish();
    splitter_ = nullptr;
    outEvents_ = nullptr;
    return clap::kProcessContinue;
}

void Instance::flush(const clap::InputEvents* in, const clap::OutputEvents* out) {
    outEvents_ = out;
    sendWindowEdits();
    applyEvents(in, nullptr);
    outEvents_ = nullptr;
}

void Instance::announceParameter(int32_t index, float normalized) {
    // A full list drops the report; the next one carries the newer value.
    pushValue(index, normalized);
}

bool Instance::pushValue(int32_t index, float normalized) {
    const clap::OutputEvents* out = outEvents_;
    if (out == nullptr || out->try_push == nullptr) return false;
    if (index < 0 || index >= core->numParameters()) return false;
    clap::EventParamValue event{};
    event.header.size = sizeof event;
    event.header.time = reportTime();
    event.header.space_id = clap::kCoreEventSpace;
    event.header.type = clap::kEventParamValue;
    event.header.flags = 0;
    event.param_id = static_cast<clap::Id>(index);
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = toClapValue(core->parameters[static_cast<size_t>(index)], normalized);
    return out->try_push(out, &event.header);
}

}  // namespace clapformat
}  // namespace zor
