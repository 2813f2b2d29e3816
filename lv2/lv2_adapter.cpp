#include "lv2/lv2_adapter.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "framework/request_guard.h"
#include "lv2/port_layout.h"

namespace zor {
namespace lv2 {
namespace {

// One plug-in processes at most this many frames per call; a longer LV2
// block is handed over in pieces (the core counts frames in 32 bits).
constexpr uint32_t kMaxFramesPerCall = 1u << 30;

const PluginDescription* gDescription = nullptr;

struct Urids {
    LV2_URID atomChunk = 0;
    LV2_URID atomInt = 0;
    LV2_URID stateChunk = 0;
    LV2_URID program = 0;
    LV2_URID maxBlockLength = 0;
    LV2_URID nominalBlockLength = 0;
};

class Instance final : public HostLink {
public:
    explicit Instance(std::unique_ptr<Plugin> plugin)
        : plugin_(std::move(plugin)),
          layout_(makePortLayout(*plugin_)),
          buffers_(layout_.ports.size(), nullptr),
          lastInput_(layout_.ports.size(), 0.0f),
          outputValue_(layout_.ports.size(), 0.0f) {
        audioIn_.assign(static_cast<size_t>(plugin_->numInputs), nullptr);
        audioOut_.assign(static_cast<size_t>(plugin_->numOutputs), nullptr);
        inPointers_.assign(audioIn_.size(), nullptr);
        outPointers_.assign(audioOut_.size(), nullptr);
        for (int32_t port : layout_.controlOutPorts) {
            const int32_t parameter = layout_.ports[static_cast<size_t>(port)].parameter;
            outputValue_[static_cast<size_t>(port)] = plugin_->parameterPlain(parameter);
        }
        plugin_->hostLink = this;
    }

    void readFeatures(const LV2_Feature* const* features, const PluginDescription& description) {
        const LV2_URID_Map* map = nullptr;
        const LV2_Options_Option* options = nullptr;
        for (size_t i = 0; features != nullptr && features[i] != nullptr; ++i) {
            if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
                map = static_cast<const LV2_URID_Map*>(features[i]->data);
            } else if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0) {
                options = static_cast<const LV2_Options_Option*>(features[i]->data);
            }
        }
        if (map == nullptr) return;  // no state and no options without URIDs
        urids_.atomChunk = map->map(map->handle, LV2_ATOM__Chunk);
        urids_.atomInt = map->map(map->handle, LV2_ATOM__Int);
        urids_.stateChunk = map->map(map->handle, description.stateChunkUri);
        urids_.program = map->map(map->handle, description.programUri);
        urids_.maxBlockLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        urids_.nominalBlockLength = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
        haveUrids_ = true;
        // The largest block the host will run, or failing that its usual one,
        // is what the plug-in is prepared for; a later larger block is
        // handled all the same.
        int32_t nominal = 0;
        int32_t maximum = 0;
        for (size_t i = 0; options != nullptr && options[i].key != 0; ++i) {
            const LV2_Options_Option& option = options[i];
            if (option.type != urids_.atomInt || option.size != sizeof(int32_t) ||
                option.value == nullptr) {
                continue;
            }
            const int32_t value = *static_cast<const int32_t*>(option.value);
            if (option.key == urids_.maxBlockLength) maximum = value;
            if (option.key == urids_.nominalBlockLength) nominal = value;
        }
        if (maximum > 0) {
            plugin_->setBlockSize(maximum);
        } else if (nominal > 0) {
            plugin_->setBlockSize(nominal);
        }
    }

    void connect(uint32_t port, void* data) {
        if (port >= buffers_.size()) return;
        buffers_[port] = static_cast<float*>(data);
        const PortSpec& portInfo = layout_.ports[port];
        if (portInfo.role == PortRole::AudioIn)
            audioIn_[static_cast<size_t>(portInfo.channel)] = buffers_[port];
        if (portInfo.role == PortRole::AudioOut) {
            audioOut_[static_cast<size_t>(portInfo.channel)] = buffers_[port];
        }
    }

    // Processing is switched on at the next run, after its control values
    // are in the cells: a VST 2 host sets its parameters and then switches
    // processing on, so the reset starts the smoothed controls at those
    // values instead of gliding to them from the old ones.
    void activate() { activationPending_ = true; }

    void run(uint32_t frames) {
        if (!inputsConnected()) {
            // Skipped, not crashed: no audio, no control change, no meter step.
            writeOutputs();
            return;
        }
        applyControls();
        if (activationPending_) {
            activationPending_ = false;
            plugin_->activate();
        }

        uint32_t done = 0;
        while (done < frames) {
            const uint32_t count =
                frames - done < kMaxFramesPerCall ? frames - done : kMaxFramesPerCall;
            for (size_t c = 0; c < audioIn_.size(); ++c) inPointers_[c] = audioIn_[c] + done;
            for (size_t c = 0; c < audioOut_.size(); ++c) outPointers_[c] = audioOut_[c] + done;
            plugin_->processAudio(inPointers_.data(), outPointers_.data(),
                                  static_cast<int32_t>(count));
            done += count;
        }
        writeOutputs();
    }

    void announceParameter(int32_t index, float normalized) override {
        for (int32_t port : layout_.controlOutPorts) {
            if (layout_.ports[static_cast<size_t>(port)].parameter != index) continue;
            outputValue_[static_cast<size_t>(port)] =
                plugin_->parameters[static_cast<size_t>(index)].toPlain(normalized);
        }
        // Input ports belong to the host; announcements of their values have
        // no LV2 counterpart and are dropped.
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        if (!haveUrids_) return LV2_STATE_ERR_NO_FEATURE;
        RequestGuard guard(*plugin_);
        const std::vector<uint8_t>& chunk = plugin_->saveState();
        // Out of memory while building the chunk: nothing half-built is stored.
        if (guard.failed()) return LV2_STATE_ERR_UNKNOWN;
        return store(handle, urids_.stateChunk, chunk.data(), chunk.size(), urids_.atomChunk,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        if (!haveUrids_) return LV2_STATE_ERR_NO_FEATURE;
        RequestGuard guard(*plugin_);
        size_t size = 0;
        uint32_t type = 0;
        uint32_t flags = 0;
        bool restored = false;
        const void* program = retrieve(handle, urids_.program, &size, &type, &flags);
        if (program != nullptr) {
            if (type != urids_.atomInt || size != sizeof(int32_t)) return LV2_STATE_ERR_BAD_TYPE;
            int32_t index = 0;
            std::memcpy(&index, program, sizeof index);
            plugin_->setProgram(index);
            restored = true;
        }
        const void* chunk = retrieve(handle, urids_.stateChunk, &size, &type, &flags);
        if (chunk != nullptr) {
            if (type != urids_.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
            // Out of memory while reading it: refused, as a VST 2 host's load is.
            if (!plugin_->loadState(chunk, size) || guard.failed()) return LV2_STATE_ERR_UNKNOWN;
            restored = true;
        }
        // The ports still hold what the host had before, or what it sets
        // along with the state; either way the restored values stand.
        if (restored) adoptPorts_ = true;
        return LV2_STATE_SUCCESS;
    }

private:
    bool inputsConnected() const {
        for (int32_t port : layout_.controlInPorts) {
            if (buffers_[static_cast<size_t>(port)] == nullptr) return false;
        }
        for (const float* channel : audioIn_) {
            if (channel == nullptr) return false;
        }
        for (const float* channel : audioOut_) {
            if (channel == nullptr) return false;
        }
        return true;
    }

    void applyControls() {
        for (int32_t port : layout_.controlInPorts) {
            const size_t slot = static_cast<size_t>(port);
            const float value = *buffers_[slot];
            if (adoptPorts_ || (seen_ && value == lastInput_[slot])) {
                lastInput_[slot] = value;
                continue;
            }
            lastInput_[slot] = value;
            if (std::isnan(value)) continue;  // refused, as a VST 2 value would be
            plugin_->setParameterPlain(layout_.ports[slot].parameter, value);
        }
        adoptPorts_ = false;
        seen_ = true;
    }

    void writeOutputs() {
        for (int32_t port : layout_.controlOutPorts) {
            float* buffer = buffers_[static_cast<size_t>(port)];
            if (buffer != nullptr) *buffer = outputValue_[static_cast<size_t>(port)];
        }
        float* latency = buffers_[static_cast<size_t>(layout_.latencyPort)];
        if (latency != nullptr) *latency = static_cast<float>(plugin_->initialDelay);
    }

    std::unique_ptr<Plugin> plugin_;
    PortLayout layout_;
    std::vector<float*> buffers_;
    std::vector<float> lastInput_;
    std::vector<float> outputValue_;
    std::vector<float*> audioIn_;
    std::vector<float*> audioOut_;
    // The channel lists handed to the driver, offset into the port buffers.
    std::vector<float*> inPointers_;
    std::vector<float*> outPointers_;
    Urids urids_;
    bool haveUrids_ = false;
    bool seen_ = false;
    bool adoptPorts_ = false;
    bool activationPending_ = false;
};

Instance* instanceOf(LV2_Handle handle) {
    return static_cast<Instance*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    if (gDescription == nullptr) return nullptr;
    std::unique_ptr<Plugin> plugin = constructPlugin(gDescription->factory);
    if (!plugin) return nullptr;
    // The adapter's own tables are allocated here too; a failure among them
    // refuses the instance as one in the plug-in's constructor does.
    Plugin& core = *plugin;
    RequestGuard guard(core);
    auto* instance = new (std::nothrow) Instance(std::move(plugin));
    if (instance == nullptr) return nullptr;
    instance->readFeatures(features, *gDescription);
    core.setSampleRate(rate);
    if (guard.failed()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    instanceOf(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
    instanceOf(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    instanceOf(handle)->run(frames);
}

// Like a VST 2 mains-off: nothing to undo; the next activate resets.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
    delete instanceOf(handle);
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return instanceOf(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    return instanceOf(handle)->restore(retrieve, state);
}

const LV2_State_Interface kStateInterface = {&saveState, &restoreState};

const void* extensionData(const char* uri) {
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

LV2_Descriptor gDescriptor = {nullptr, &instantiate, &connectPort, &activate,
                              &run,    &deactivate,  &cleanup,     &extensionData};

}  // namespace

const LV2_Descriptor* descriptorFor(const PluginDescription& description) {
    gDescription = &description;
    gDescriptor.URI = description.uri;
    return &gDescriptor;
}

}  // namespace lv2
}  // namespace zor
