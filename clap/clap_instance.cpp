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
    edited_.reset(new std::atomic<bool>[static_cast<size_t>(core->numParameters())]);
    for (int32_t i = 0; i < core->numParameters(); ++i) edited_[i].store(false);
    core->hostLink = this;
}

// The window goes first: it may still read the plug-in.
Instance::~Instance() {
    window.reset();
}

void Instance::editedInWindow(int32_t index) {
    if (index < 0 || index >= core->numParameters()) return;
    edited_[index].store(true, std::memory_order_release);
    const auto* params =
        host != nullptr && host->get_extension != nullptr
            ? static_cast<const clap::HostParams*>(host->get_extension(host, clap::kExtParams))
            : nullptr;
    if (params != nullptr && params->request_flush != nullptr) params->request_flush(host);
}

void Instance::sendWindowEdits() {
    for (int32_t i = 0; i < core->numParameters(); ++i) {
        if (edited_[i].load(std::memory_order_relaxed) &&
            edited_[i].exchange(false, std::memory_order_acquire)) {
            announceParameter(i, core->parameterValue(i));
        }
    }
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
    core->midiInCount = 0;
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
    const clap::OutputEvents* out = outEvents_;
    if (out == nullptr || out->try_push == nullptr) return;
    if (index < 0 || index >= core->numParameters()) return;
    clap::EventParamValue event{};
    event.header.size = sizeof event;
    // Inside a block: the first frame of the piece being processed, which
    // is within the block and never earlier than an event sent before.
    uint32_t time = splitter_ != nullptr ? splitter_->position() : 0;
    if (blockFrames_ > 0 && time >= blockFrames_) time = blockFrames_ - 1;
    event.header.time = splitter_ != nullptr ? time : 0;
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
    // A full list drops the report; the next one carries the newer value.
    out->try_push(out, &event.header);
}

}  // namespace clapformat
}  // namespace zor
