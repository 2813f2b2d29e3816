// A bare LV2 host for tests: loads the built TarnComp.lv2 binary with
// dlopen, instantiates its descriptor with a URID map and block-length
// options, and drives one instance as a host does (ports, activate, run,
// state save and restore through the plug-in's state interface). No LV2
// library is involved, so these tests also run on the ARM builds under
// qemu. Not thread-safe; one test drives one instance.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compressor/parameter_table.h"

namespace lv2test {

// Ports in the documented order: 2 audio in, 2 audio out, the eleven
// parameters the host sets, the gain-reduction meter, the latency.
constexpr uint32_t kPortCount = 17;
constexpr uint32_t kMeterPort = 15;
constexpr uint32_t kLatencyPort = 16;
// The input control port of a host-settable parameter.
uint32_t portOf(tarn::ParamIndex parameter);

class UridMap {
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
    LV2_URID map(const std::string& uri);
    const LV2_URID_Map* feature() const { return &feature_; }
    LV2_URID_Unmap* unmapFeature() { return &unmapFeature_; }

private:
    static LV2_URID mapThunk(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapThunk(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map feature_;
    LV2_URID_Unmap unmapFeature_;
};

class Module {
public:
    // Null (with a test failure) when the binary cannot be loaded.
    static std::unique_ptr<Module> open(const std::string& path);
    ~Module();
    const LV2_Descriptor* descriptor() const { return descriptor_; }
    const std::string& bundlePath() const { return bundle_; }

private:
    Module() = default;
    void* handle_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    std::string bundle_;
};

// One state property as the plug-in stored it or as a host hands it back.
struct StateProperty {
    std::string key;   // URI
    std::string type;  // URI
    std::vector<uint8_t> value;
    uint32_t flags = 0;
};

class Instance {
public:
    struct Options {
        double rate = 48000.0;
        int32_t maxBlock = 512;
        bool withMap = true;
    };
    Instance(const Module& module, const Options& options);
    ~Instance();
    bool valid() const { return handle_ != nullptr; }

    // Every control port starts at its default (plain value), connected
    // to the instance's own cells.
    float& control(uint32_t port) { return controls_[port]; }
    void setPlain(tarn::ParamIndex parameter, float plain) { controls_[portOf(parameter)] = plain; }
    float meter() const { return controls_[kMeterPort]; }
    float latency() const { return controls_[kLatencyPort]; }
    // Reconnects a port (null to disconnect it); audio is connected by run().
    void connect(uint32_t port, void* data);
    void reconnectControls();

    void activate();
    void deactivate();
    // Connects the four audio ports to these buffers and runs `frames`.
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames);
    // Runs without touching the audio connections.
    void runOnly(uint32_t frames);

    // The state interface: what save stores, and restore from properties.
    std::vector<StateProperty> save(LV2_State_Status* status = nullptr);
    LV2_State_Status restore(const std::vector<StateProperty>& properties);
    UridMap& urids() { return *urids_; }

private:
    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t flags);
    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags);

    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    std::unique_ptr<UridMap> urids_;
    int32_t blockOptions_[2] = {};
    std::vector<LV2_Options_Option> options_;
    float controls_[kPortCount] = {};
    const LV2_State_Interface* state_ = nullptr;
    std::vector<StateProperty> stored_;
    const std::vector<StateProperty>* restoring_ = nullptr;
};

// The default plain value of every input control port, by port.
void setDefaults(Instance& instance);

}  // namespace lv2test
