/*
 * Loads a plug-in binary with dlopen and plays the LV2 host towards one instance of it, reporting
 * problems as gtest failures. Module keeps the library and its descriptor, and an Instance calls
 * through that descriptor, so the Module must outlive each Instance made from it. The Instance
 * hands the plug-in addresses of its own control cells, options and URID map. Tests write and read
 * those cells around run calls. Saving and restoring state pass through static callbacks that
 * recover the Instance from the handle and translate between URIs and the numbers given out by its
 * map.
 */
#include "support/lv2_test_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <cstring>

#include "compressor/plugin_tarncomp.h"

namespace lv2test {

// The four audio ports come first, so parameter 0 is port 4. Parameters after the meter move down
// by one to close the gap it leaves among the inputs. The check is not fatal: passing the meter
// records a failure and still returns the port of the parameter before it.
uint32_t portOf(tarn::ParamIndex parameter) {
    EXPECT_NE(parameter, tarn::kGrMeter) << "the meter is an output";
    return parameter < tarn::kGrMeter ? 4u + static_cast<uint32_t>(parameter)
                                      : 3u + static_cast<uint32_t>(parameter);
}

UridMap::UridMap() {
    // The features carry this object's address, so a copied map would still answer from the
    // original; the class therefore forbids copying.
    feature_.handle = this;
    feature_.map = &UridMap::mapThunk;
    unmapFeature_.handle = this;
    unmapFeature_.unmap = &UridMap::unmapThunk;
}

const char* UridMap::unmapThunk(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    for (const auto& [uri, id] : static_cast<UridMap*>(handle)->ids_) {
        // The pointer refers to the key inside the map node, which later insertions do not move.
        if (id == urid) return uri.c_str();
    }
    return nullptr;
}

LV2_URID UridMap::map(const std::string& uri) {
    auto found = ids_.find(uri);
    if (found != ids_.end()) return found->second;
    // Entries are not removed, so size plus one is unused: the first URI gets 1, the second 2.
    // Zero stays free, as LV2 reserves it for no URID.
    const auto id = static_cast<LV2_URID>(ids_.size() + 1);
    ids_.emplace(uri, id);
    return id;
}

LV2_URID UridMap::mapThunk(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

std::unique_ptr<Module> Module::open(const std::string& path) {
    // Owned from the start, so each early return below also closes a library that was already
    // loaded.
    std::unique_ptr<Module> module(new Module());
    module->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return nullptr;
    }
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    auto function = reinterpret_cast<DescriptorFunction>(dlsym(module->handle_, "lv2_descriptor"));
    if (function == nullptr) {
        ADD_FAILURE() << path << " exports no lv2_descriptor";
        return nullptr;
    }
    module->descriptor_ = function(0);
    // The binary must hold exactly one plug-in; a second descriptor fails the test but the module
    // is still returned.
    EXPECT_EQ(function(1), nullptr);
    // Keeps the trailing slash, so "x/y.so" gives "x/". Without a slash, npos + 1 wraps to 0 and
    // the path is empty.
    module->bundle_ = path.substr(0, path.rfind('/') + 1);
    if (module->descriptor_ == nullptr) {
        ADD_FAILURE() << path << " has no plug-in 0";
        return nullptr;
    }
    return module;
}

Module::~Module() {
    if (handle_ != nullptr) dlclose(handle_);
}

Instance::Instance(const Module& module, const Options& options)
    : descriptor_(module.descriptor()), urids_(std::make_unique<UridMap>()) {
    blockOptions_[0] = options.maxBlock;
    blockOptions_[1] = options.maxBlock;
    const LV2_URID atomInt = urids_->map(LV2_ATOM__Int);
    options_.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0,
                                          urids_->map(LV2_BUF_SIZE__maxBlockLength),
                                          sizeof(int32_t), atomInt, &blockOptions_[0]});
    options_.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0,
                                          urids_->map(LV2_BUF_SIZE__nominalBlockLength),
                                          sizeof(int32_t), atomInt, &blockOptions_[1]});
    // The zero key and null value end the array, which has no separate count.
    options_.push_back(LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    LV2_Feature mapFeature = {LV2_URID__map, const_cast<LV2_URID_Map*>(urids_->feature())};
    // Taken after the last push_back, since growth could move the array.
    LV2_Feature optionsFeature = {LV2_OPTIONS__options, options_.data()};
    const LV2_Feature* withMap[] = {&mapFeature, &optionsFeature, nullptr};
    const LV2_Feature* none[] = {nullptr};
    // Without withMap the plug-in gets neither the map nor the options, whose keys are URIDs.
    handle_ = descriptor_->instantiate(descriptor_, options.rate, module.bundlePath().c_str(),
                                       options.withMap ? withMap : none);
    if (handle_ == nullptr) {
        ADD_FAILURE() << "instantiate failed";
        return;
    }
    setDefaults(*this);
    reconnectControls();
    if (descriptor_->extension_data != nullptr) {
        state_ = static_cast<const LV2_State_Interface*>(
            descriptor_->extension_data(LV2_STATE__interface));
    }
}

Instance::~Instance() {
    if (handle_ != nullptr) descriptor_->cleanup(handle_);
}

void Instance::connect(uint32_t port, void* data) {
    descriptor_->connect_port(handle_, port, data);
}

// Covers the inputs as well as the meter and latency outputs, ports 4 to 16, and undoes a test's
// own connect calls on them.
void Instance::reconnectControls() {
    for (uint32_t port = 4; port < kPortCount; ++port) connect(port, &controls_[port]);
}

void Instance::activate() {
    descriptor_->activate(handle_);
}
void Instance::deactivate() {
    descriptor_->deactivate(handle_);
}

void Instance::run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
    connect(0, const_cast<float*>(inL));
    connect(1, const_cast<float*>(inR));
    connect(2, outL);
    connect(3, outR);
    descriptor_->run(handle_, frames);
}

// Uses the audio buffers last connected, so those must still exist.
void Instance::runOnly(uint32_t frames) {
    descriptor_->run(handle_, frames);
}

LV2_State_Status Instance::store(LV2_State_Handle handle, uint32_t key, const void* value,
                                 size_t size, uint32_t type, uint32_t flags) {
    auto* self = static_cast<Instance*>(handle);
    StateProperty property;
    // The callback receives only numbers, so URID 7 is kept as "7" until save turns it back into a
    // URI.
    property.key = std::to_string(key);
    property.type = std::to_string(type);
    const auto* bytes = static_cast<const uint8_t*>(value);
    property.value.assign(bytes, bytes + size);
    property.flags = flags;
    self->stored_.push_back(property);
    return LV2_STATE_SUCCESS;
}

const void* Instance::retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                               uint32_t* flags) {
    auto* self = static_cast<Instance*>(handle);
    for (const StateProperty& property : *self->restoring_) {
        if (self->urids_->map(property.key) != key) continue;
        *size = property.value.size();
        *type = self->urids_->map(property.type);
        *flags = property.flags;
        // Points into the caller's vector, which restore keeps reachable through restoring_ for
        // the length of the call. With duplicate keys the first one wins.
        return property.value.data();
    }
    return nullptr;
}

std::vector<StateProperty> Instance::save(LV2_State_Status* status) {
    stored_.clear();
    EXPECT_NE(state_, nullptr);
    if (state_ == nullptr) return {};
    const LV2_State_Status result = state_->save(handle_, &Instance::store, this,
                                                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    if (status != nullptr) *status = result;
    // Keys and types went out as URIDs; give them back as URIs.
    std::vector<StateProperty> properties = stored_;
    for (StateProperty& property : properties) {
        // Only these four are translated; another key or type keeps its decimal digits.
        for (const char* uri : {LV2_ATOM__Chunk, LV2_ATOM__Int, "urn:korvane:tarncomp:state-chunk",
                                "urn:korvane:tarncomp:program"}) {
            const std::string id = std::to_string(urids_->map(uri));
            if (property.key == id) property.key = uri;
            if (property.type == id) property.type = uri;
        }
    }
    return properties;
}

LV2_State_Status Instance::restore(const std::vector<StateProperty>& properties) {
    EXPECT_NE(state_, nullptr);
    if (state_ == nullptr) return LV2_STATE_ERR_UNKNOWN;
    restoring_ = &properties;
    const LV2_State_Status status = state_->restore(handle_, &Instance::retrieve, this, 0, nullptr);
    restoring_ = nullptr;
    return status;
}

void setDefaults(Instance& instance) {
    tarn::PluginTarnComp reference;
    for (int32_t p = 0; p < tarn::kNumParams; ++p) {
        // The meter has no input port, and portOf would record a failure for it.
        if (p == tarn::kGrMeter) continue;
        const auto parameter = static_cast<tarn::ParamIndex>(p);
        instance.setPlain(parameter, reference.parameters[static_cast<size_t>(p)].defaultValue);
    }
}

}  // namespace lv2test
