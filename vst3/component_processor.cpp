// Vst3Component: identity, reference counting, buses, state and processing.
#include <cmath>
#include <new>

#include "framework/block_splitter.h"
#include "framework/request_guard.h"
#include "vst3/component.h"
#include "vst3/stream_io.h"
#include "vst3/text16.h"

namespace zor {
namespace {

// No chunk of ours comes near this; a larger stream is not ours.
constexpr size_t kMaxStateBytes = size_t{1} << 20;

}  // namespace

Vst3Component::Vst3Component(std::unique_ptr<Plugin> plugin,
                             const Vst3ClassDescription& description)
    : plugin_(std::move(plugin)), description_(description) {
    plugin_->hostLink = this;
    controllerValues_.resize(static_cast<size_t>(plugin_->numParameters()));
    syncControllerValues();
}

Vst3Component::~Vst3Component() {
    if (handler_ != nullptr) handler_->release();
}

Vst3Component* createVst3Component(const Vst3ClassDescription& description) {
    std::unique_ptr<Plugin> plugin = constructPlugin(description.factory);
    if (!plugin) return nullptr;
    // The only allocations left are the controller's value list and this
    // object; the reserve behind failed allocations makes them complete,
    // and the guard turns such a creation into a refusal.
    RequestGuard guard(*plugin);  // the plug-in itself stays where it is
    auto* component = new (std::nothrow) Vst3Component(std::move(plugin), description);
    if (component != nullptr && guard.failed()) {
        delete component;
        return nullptr;
    }
    return component;
}

vst3::tresult Vst3Component::queryInterface(const vst3::TUID iid, void** object) {
    if (object == nullptr) return vst3::kInvalidArgument;
    void* found = nullptr;
    // IPluginBase is a base of both IComponent and IEditController; the
    // component's one answers for it and for FUnknown.
    if (vst3::sameUid(iid, vst3::kFUnknownIid) || vst3::sameUid(iid, vst3::kIPluginBaseIid) ||
        vst3::sameUid(iid, vst3::kIComponentIid)) {
        found = static_cast<vst3::IComponent*>(this);
    } else if (vst3::sameUid(iid, vst3::kIAudioProcessorIid)) {
        found = static_cast<vst3::IAudioProcessor*>(this);
    } else if (vst3::sameUid(iid, vst3::kIEditControllerIid)) {
        found = static_cast<vst3::IEditController*>(this);
    } else if (vst3::sameUid(iid, vst3::kIUnitInfoIid)) {
        found = static_cast<vst3::IUnitInfo*>(this);
    } else if (vst3::sameUid(iid, vst3::kIProcessContextRequirementsIid)) {
        found = static_cast<vst3::IProcessContextRequirements*>(this);
    }
    *object = found;
    if (found == nullptr) return vst3::kNoInterface;
    addRef();
    return vst3::kResultOk;
}

uint32_t Vst3Component::addRef() {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Vst3Component::release() {
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

vst3::tresult Vst3Component::initialize(vst3::FUnknown* /*context*/) {
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::terminate() {
    return setComponentHandler(nullptr);
}

vst3::tresult Vst3Component::getControllerClassId(vst3::TUID /*classId*/) {
    // The component is its own controller; hosts find it by queryInterface.
    return vst3::kResultFalse;
}

vst3::tresult Vst3Component::setIoMode(int32_t /*mode*/) {
    return vst3::kResultOk;
}

int32_t Vst3Component::getBusCount(int32_t type, int32_t dir) {
    if (type != vst3::kAudio) return 0;
    if (dir == vst3::kInput) return plugin_->numInputs > 0 ? 1 : 0;
    if (dir == vst3::kOutput) return plugin_->numOutputs > 0 ? 1 : 0;
    return 0;
}

vst3::tresult Vst3Component::getBusInfo(int32_t type, int32_t dir, int32_t index,
                                        vst3::BusInfo& bus) {
    if (index != 0 || index >= getBusCount(type, dir)) return vst3::kInvalidArgument;
    bus = vst3::BusInfo{};
    bus.mediaType = vst3::kAudio;
    bus.direction = dir;
    bus.channelCount = dir == vst3::kInput ? plugin_->numInputs : plugin_->numOutputs;
    vst3text::toField(dir == vst3::kInput ? "Input" : "Output", bus.name, 128);
    bus.busType = vst3::kMain;
    bus.flags = vst3::BusInfo::kDefaultActive;
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::getRoutingInfo(vst3::RoutingInfo& /*inInfo*/,
                                            vst3::RoutingInfo& /*outInfo*/) {
    return vst3::kNotImplemented;
}

vst3::tresult Vst3Component::activateBus(int32_t type, int32_t dir, int32_t index,
                                         vst3::TBool /*state*/) {
    // The main buses are always in use; switching them off changes nothing.
    if (index != 0 || index >= getBusCount(type, dir)) return vst3::kInvalidArgument;
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::setActive(vst3::TBool state) {
    if (state == 0) return vst3::kResultOk;
    plugin_->activate();
    // Hosts hand the values a block starts with to that block, at offset 0,
    // rather than before activation as VST 2 hosts do; the first block
    // resets once more after taking them, so it starts from them (smoothed
    // controls at their targets) exactly as the same values set before
    // activation would.
    plugin_->resetPending.store(true, std::memory_order_release);
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::setState(vst3::IBStream* state) {
    if (state == nullptr) return vst3::kInvalidArgument;
    RequestGuard guard(*plugin_);
    std::vector<uint8_t> bytes;
    const bool read = vst3io::readAll(*state, bytes, kMaxStateBytes);
    if (!read || guard.failed()) return vst3::kResultFalse;
    const bool loaded = plugin_->loadState(bytes.data(), bytes.size());
    // A damaged chunk may have been taken in part; the controller shows
    // whatever the cells now hold either way.
    syncControllerValues();
    return guard.failed() || !loaded ? vst3::kResultFalse : vst3::kResultOk;
}

vst3::tresult Vst3Component::getState(vst3::IBStream* state) {
    if (state == nullptr) return vst3::kInvalidArgument;
    RequestGuard guard(*plugin_);
    const std::vector<uint8_t>& chunk = plugin_->saveState();
    if (guard.failed()) return vst3::kOutOfMemory;
    return vst3io::writeAll(*state, chunk.data(), chunk.size()) ? vst3::kResultOk
                                                                : vst3::kResultFalse;
}

vst3::tresult Vst3Component::setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t numIns,
                                                vst3::SpeakerArrangement* outputs,
                                                int32_t numOuts) {
    // The one arrangement: a stereo bus each way. The buses stay stereo
    // whatever is refused.
    const bool stereo = numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr &&
                        inputs[0] == vst3::kStereo && outputs[0] == vst3::kStereo;
    return stereo ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::tresult Vst3Component::getBusArrangement(int32_t dir, int32_t index,
                                               vst3::SpeakerArrangement& arr) {
    if (index != 0 || (dir != vst3::kInput && dir != vst3::kOutput)) {
        return vst3::kInvalidArgument;
    }
    arr = vst3::kStereo;
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::canProcessSampleSize(int32_t symbolicSampleSize) {
    return symbolicSampleSize == vst3::kSample32 ? vst3::kResultTrue : vst3::kResultFalse;
}

uint32_t Vst3Component::getLatencySamples() {
    return static_cast<uint32_t>(plugin_->initialDelay);
}

vst3::tresult Vst3Component::setupProcessing(vst3::ProcessSetup& setup) {
    if (setup.symbolicSampleSize != vst3::kSample32) return vst3::kResultFalse;
    plugin_->setSampleRate(setup.sampleRate);
    plugin_->setBlockSize(setup.maxSamplesPerBlock > 0 ? setup.maxSamplesPerBlock : 0);
    return vst3::kResultOk;
}

vst3::tresult Vst3Component::setProcessing(vst3::TBool /*state*/) {
    return vst3::kResultOk;
}

uint32_t Vst3Component::getTailSamples() {
    // Silence in gives silence out once the delayed signal has passed: the
    // detector's memory scales nothing that is not there, and the signal's
    // filters are finite or end within the delay.
    return static_cast<uint32_t>(plugin_->initialDelay);
}

uint32_t Vst3Component::getProcessContextRequirements() {
    return 0;  // the signal path needs no transport
}

bool Vst3Component::isPluginParameter(vst3::ParamID id) const {
    return id < static_cast<vst3::ParamID>(plugin_->numParameters());
}

int32_t Vst3Component::programOf(vst3::ParamValue normalized) const {
    const int32_t last = plugin_->numPrograms() - 1;
    if (last <= 0 || !(normalized > 0.0)) return 0;
    if (normalized >= 1.0) return last;
    // Each program owns an equal share of 0..1; k / last falls in k's share.
    return static_cast<int32_t>(normalized * static_cast<double>(last + 1));
}

void Vst3Component::sendOutput(vst3::ParamID id, vst3::ParamValue value) {
    if (outputChanges_ == nullptr) return;
    int32_t queueIndex = 0;
    vst3::IParamValueQueue* queue = outputChanges_->addParameterData(id, queueIndex);
    if (queue == nullptr) return;
    int32_t pointIndex = 0;
    queue->addPoint(outputOffset_, value, pointIndex);
}

void Vst3Component::announceParameter(int32_t index, float normalized) {
    sendOutput(static_cast<vst3::ParamID>(index), normalized);
    if (index == description_.bypassTurnsOff) sendOutput(kVst3BypassId, 1.0 - normalized);
}

void Vst3Component::applyChange(const vst3split::ChangePoint& point) {
    if (std::isnan(point.value)) return;
    const float value = static_cast<float>(point.value);
    const int32_t switchIndex = description_.bypassTurnsOff;
    if (isPluginParameter(point.id)) {
        const auto index = static_cast<int32_t>(point.id);
        // A value the plug-in writes itself is not the host's to set.
        if (plugin_->parameters[static_cast<size_t>(index)].writtenByPlugin) return;
        plugin_->storeNormalized(index, value);
        if (index == switchIndex) {
            sendOutput(kVst3BypassId, 1.0 - static_cast<double>(plugin_->parameterValue(index)));
        }
    } else if (point.id == kVst3BypassId && hasBypass()) {
        const bool bypassed = value >= 0.5f;
        plugin_->storeNormalized(switchIndex, bypassed ? 0.0f : 1.0f);
        sendOutput(static_cast<vst3::ParamID>(switchIndex), bypassed ? 0.0 : 1.0);
    } else if (point.id == kVst3ProgramId && hasPrograms()) {
        // Cells and a reset before the next span; the reset announces every
        // value through the output changes, so no restart is asked for.
        plugin_->setProgram(programOf(point.value));
    }
}

vst3::tresult Vst3Component::process(vst3::ProcessData& data) {
    if (data.symbolicSampleSize != vst3::kSample32) return vst3::kResultFalse;
    const int32_t frames = data.numSamples > 0 ? data.numSamples : 0;
    outputChanges_ = data.outputParameterChanges;
    outputOffset_ = 0;

    // Missing buses or channels reach the driver as null channels, which it
    // answers with silence.
    float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    if (data.numInputs > 0 && data.inputs != nullptr &&
        data.inputs[0].channelBuffers32 != nullptr) {
        for (int32_t c = 0; c < 2 && c < data.inputs[0].numChannels; ++c) {
            inputs[c] = data.inputs[0].channelBuffers32[c];
        }
    }
    if (data.numOutputs > 0 && data.outputs != nullptr &&
        data.outputs[0].channelBuffers32 != nullptr) {
        for (int32_t c = 0; c < 2 && c < data.outputs[0].numChannels; ++c) {
            outputs[c] = data.outputs[0].channelBuffers32[c];
        }
        data.outputs[0].silenceFlags = 0;
    }

    merge_.start(data.inputParameterChanges, frames);
    float* spanIn[2];
    float* spanOut[2];
    zor::BlockSplitter splitter(*plugin_, inputs, outputs, static_cast<uint32_t>(frames), spanIn,
                                spanOut);
    vst3split::runSplit(
        merge_, frames,
        [&](const vst3split::ChangePoint& point) {
            outputOffset_ = point.offset < frames ? point.offset : (frames > 0 ? frames - 1 : 0);
            applyChange(point);
        },
        [&](int32_t first, int32_t count) {
            outputOffset_ = first;
            splitter.runTo(static_cast<uint32_t>(first + count));
        });
    outputChanges_ = nullptr;
    return vst3::kResultOk;
}

}  // namespace zor
