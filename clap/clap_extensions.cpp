// The plug-in object's functions and the extensions it offers: audio
// ports, parameters, state, latency, tail and preset loading. Each is a
// thin translation onto the Instance and its zor::Plugin.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "clap/clap_adapter.h"
#include "clap/clap_instance.h"
#include "clap/param_values.h"
#include "framework/request_guard.h"
#include "framework/state_stream.h"

namespace zor {
namespace clapformat {
namespace {

// At most capacity - 1 characters and a terminator; nothing for no room.
void copyText(char* destination, size_t capacity, const char* source) {
    // Zero capacity is turned away first because the test count + 1 < capacity and the final
    // terminator both need room for one character.
    if (destination == nullptr || capacity == 0) return;
    size_t count = 0;
    // A null source ends the loop at once and yields an empty text. With a capacity of 4, "Input"
    // stops at count 3 and is stored as "Inp" plus the terminator.
    while (source != nullptr && count + 1 < capacity && source[count] != '\0') {
        destination[count] = source[count];
        ++count;
    }
    destination[count] = '\0';
}

// --- Audio ports ---------------------------------------------------------

uint32_t audioPortCount(const clap::Plugin* plugin, bool isInput) {
    const Instance* instance = Instance::of(plugin);
    if (instance == nullptr) return 0;
    // One direction has at most one port, and that port carries all its channels;
    // Instance::process likewise reads just the first buffer of each list. A plug-in without
    // inputs reports 0 input ports.
    return (isInput ? instance->core->numInputs : instance->core->numOutputs) > 0 ? 1 : 0;
}

bool audioPortInfo(const clap::Plugin* plugin, uint32_t index, bool isInput,
                   clap::AudioPortInfo* info) {
    // audioPortCount returns 0 for a null instance, so passing this test also means that the
    // pointer used below is not null.
    if (info == nullptr || index != 0 || audioPortCount(plugin, isInput) == 0) return false;
    const Instance* instance = Instance::of(plugin);
    const int32_t channels = isInput ? instance->core->numInputs : instance->core->numOutputs;
    *info = clap::AudioPortInfo{};
    // The input and the output port share the id 0, and in_place_pair below refers to the opposite
    // port by that id. Change them together.
    info->id = 0;
    copyText(info->name, sizeof info->name, isInput ? "Input" : "Output");
    info->flags = clap::kAudioPortIsMain;
    info->channel_count = static_cast<uint32_t>(channels);
    // Null leaves the type unspecified, so the host has to go by channel_count for any layout but
    // two channels.
    info->port_type = channels == 2 ? clap::kPortStereo : nullptr;
    // The output may use the input's buffers: the driver handles it.
    info->in_place_pair = 0;
    return true;
}

const clap::PluginAudioPorts kAudioPorts = {&audioPortCount, &audioPortInfo};

// --- Parameters ----------------------------------------------------------

// The parameter behind a CLAP id (ids are the registry's indices), or -1.
int32_t parameterIndex(const Instance* instance, clap::Id id) {
    // The comparison is unsigned, so CLAP's invalid id (4294967295) fails it like any other id
    // past the end. A null instance gives -1 too, which lets callers test the index alone before
    // they use the instance.
    if (instance == nullptr || id >= static_cast<uint32_t>(instance->core->numParameters())) {
        return -1;
    }
    return static_cast<int32_t>(id);
}

uint32_t paramCount(const clap::Plugin* plugin) {
    const Instance* instance = Instance::of(plugin);
    return instance != nullptr ? static_cast<uint32_t>(instance->core->numParameters()) : 0;
}

// The index a host counts through and the id it gets back are the same number. Reordering the
// registry would therefore make automation saved by a host point at different parameters.
bool paramInfo(const clap::Plugin* plugin, uint32_t index, clap::ParamInfo* info) {
    const Instance* instance = Instance::of(plugin);
    const int32_t at = parameterIndex(instance, index);
    if (at < 0 || info == nullptr) return false;
    const ParameterInfo& parameter = instance->core->parameters[static_cast<size_t>(at)];
    *info = clap::ParamInfo{};
    info->id = index;
    uint32_t flags = 0;
    if (isStepped(parameter)) flags |= clap::kParamIsStepped;
    if (parameter.kind == ParameterKind::Choice) flags |= clap::kParamIsEnum;
    // Read-only wins over automatable: Instance::applyEvent drops host writes to a parameter the
    // plug-in writes itself, so offering it for automation would promise changes that never
    // arrive.
    if (parameter.writtenByPlugin) {
        flags |= clap::kParamIsReadonly;
    } else if (parameter.automatable) {
        flags |= clap::kParamIsAutomatable;
    }
    info->flags = flags;
    // Without a cookie the host's value events identify a parameter by param_id, which is what
    // Instance::applyEvent looks up.
    info->cookie = nullptr;
    copyText(info->name, sizeof info->name, parameter.name.c_str());
    copyText(info->module, sizeof info->module, "");
    // These limits are on the CLAP scale, not the normalized 0 to 1 the core stores. paramValue,
    // valueToText and textToValue convert between the two and must agree with this range.
    info->min_value = minimumValue(parameter);
    info->max_value = maximumValue(parameter);
    info->default_value = defaultValue(parameter);
    return true;
}

bool paramValue(const clap::Plugin* plugin, clap::Id id, double* value) {
    const Instance* instance = Instance::of(plugin);
    const int32_t at = parameterIndex(instance, id);
    if (at < 0 || value == nullptr) return false;
    *value = toClapValue(instance->core->parameters[static_cast<size_t>(at)],
                         instance->core->parameterValue(at));
    return true;
}

bool valueToText(const clap::Plugin* plugin, clap::Id id, double value, char* buffer,
                 uint32_t capacity) {
    Instance* instance = Instance::of(plugin);
    const int32_t at = parameterIndex(instance, id);
    if (at < 0 || buffer == nullptr || capacity == 0) return false;
    const ParameterInfo& parameter = instance->core->parameters[static_cast<size_t>(at)];
    float normalized = fromClapValue(parameter, value);
    // NaN has to be refused before the clamp: both comparisons there are false for NaN, so it
    // would pass through unchanged to valueText.
    if (std::isnan(normalized)) return false;
    normalized = normalized <= 0.0f ? 0.0f : (normalized > 1.0f ? 1.0f : normalized);
    RequestGuard guard(*instance->core);
    std::string text = instance->core->valueText(at, normalized);
    // The unit is added just for continuous parameters whose text lacks it. With the unit "dB",
    // "3.0" becomes "3.0 dB", while "3.0 dB" stays as it is.
    if (!parameter.unit.empty() && parameter.kind == ParameterKind::Continuous &&
        text.find(parameter.unit) == std::string::npos) {
        text += " " + parameter.unit;
    }
    // Asked after the last string is built, so a failure while adding the unit counts as well. The
    // host's buffer is still untouched at this point.
    if (guard.failed()) return false;
    copyText(buffer, capacity, text.c_str());
    return true;
}

bool textToValue(const clap::Plugin* plugin, clap::Id id, const char* text, double* value) {
    Instance* instance = Instance::of(plugin);
    const int32_t at = parameterIndex(instance, id);
    if (at < 0 || text == nullptr || value == nullptr) return false;
    RequestGuard guard(*instance->core);
    float normalized = 0.0f;
    // Both an unreadable text and a failed request return before *value is written, so the host's
    // variable keeps its old content on failure.
    if (!instance->core->textToNormalized(at, text, normalized) || guard.failed()) return false;
    normalized = normalized <= 0.0f ? 0.0f : (normalized > 1.0f ? 1.0f : normalized);
    *value = toClapValue(instance->core->parameters[static_cast<size_t>(at)], normalized);
    return true;
}

// Runs the same steps as a process call but without audio. Instance::flush sends the window's
// edits before it applies the host's events; the other way round, the value reported for an edit
// could be one the host had just stored.
void paramFlush(const clap::Plugin* plugin, const clap::InputEvents* in,
                const clap::OutputEvents* out) {
    Instance* instance = Instance::of(plugin);
    if (instance != nullptr) instance->flush(in, out);
}

const clap::PluginParams kParams = {&paramCount,  &paramInfo,   &paramValue,
                                    &valueToText, &textToValue, &paramFlush};

// --- State ---------------------------------------------------------------

int64_t writeToHost(void* context, uint8_t* bytes, uint64_t size) {
    // The context is the host's stream itself, passed through by saveState. Its const was cast
    // away merely to fit the void pointer and is restored here.
    const auto* stream = static_cast<const clap::OutputStream*>(context);
    return stream->write(stream, bytes, size);
}

int64_t readFromHost(void* context, uint8_t* bytes, uint64_t size) {
    const auto* stream = static_cast<const clap::InputStream*>(context);
    return stream->read(stream, bytes, size);
}

bool saveState(const clap::Plugin* plugin, const clap::OutputStream* stream) {
    Instance* instance = Instance::of(plugin);
    if (instance == nullptr || stream == nullptr || stream->write == nullptr) return false;
    RequestGuard guard(*instance->core);
    // The chunk is held by reference and handed to the host without a copy, so nothing may call
    // the core's saveState again before the write below is done.
    const std::vector<uint8_t>& chunk = instance->core->saveState();
    // Out of memory while building it: nothing half-built reaches the host.
    if (guard.failed()) return false;
    return writeWholeStream(&writeToHost, const_cast<clap::OutputStream*>(stream), chunk.data(),
                            chunk.size());
}

bool loadState(const clap::Plugin* plugin, const clap::InputStream* stream) {
    Instance* instance = Instance::of(plugin);
    if (instance == nullptr || stream == nullptr || stream->read == nullptr) return false;
    RequestGuard guard(*instance->core);
    // The bytes are gathered in a buffer that belongs to the instance, and the core sees them
    // after the whole stream has been read. A read that fails part way leaves the current state
    // alone.
    std::vector<uint8_t>& bytes = instance->loadBuffer;
    if (!readWholeStream(&readFromHost, const_cast<clap::InputStream*>(stream), bytes)) {
        return false;
    }
    const bool loaded = instance->core->loadState(bytes.data(), bytes.size());
    // The guard is asked after the load, so running out of memory reports failure to the host even
    // when the core accepted the bytes.
    return loaded && !guard.failed();
}

const clap::PluginState kState = {&saveState, &loadState};

// --- Latency and tail ----------------------------------------------------

uint32_t latency(const clap::Plugin* plugin) {
    const Instance* instance = Instance::of(plugin);
    // A negative delay would wrap in the unsigned result: -1 would be reported as 4294967295
    // frames.
    if (instance == nullptr || instance->core->initialDelay < 0) return 0;
    return static_cast<uint32_t>(instance->core->initialDelay);
}

uint32_t tail(const clap::Plugin* plugin) {
    const Instance* instance = Instance::of(plugin);
    if (instance == nullptr) return 0;
    const double frames = std::ceil(clapPluginDescription.tailSeconds * instance->core->sampleRate);
    // The sum is made in double so that it can't wrap before the range test. A tail of 2 seconds
    // at 48000 Hz with a latency of 512 gives 96000 + 512 = 96512 frames.
    const double total = frames + static_cast<double>(latency(plugin));
    // Beyond the counter's range reads as "forever", which is what the
    // interface's largest value means.
    return total < 4294967295.0 ? static_cast<uint32_t>(total) : UINT32_MAX;
}

const clap::PluginLatency kLatency = {&latency};
const clap::PluginTail kTail = {&tail};

// --- Preset loading --------------------------------------------------------

// A load key is a program number in decimal, nothing else.
int32_t programNumber(const char* key, int32_t count) {
    if (key == nullptr || *key == '\0') return -1;
    int64_t number = 0;
    for (const char* c = key; *c != '\0'; ++c) {
        // Testing number > count before the next digit keeps the value small however long the key
        // is. With 16 programs, "999" grows to 99 and is refused at the third digit. Signs and
        // spaces are refused as non-digits.
        if (*c < '0' || *c > '9' || number > count) return -1;
        number = number * 10 + (*c - '0');
    }
    // Programs count from 0, so with 16 of them "15" is the last valid key and "16" gives -1. With
    // no programs even "0" is refused.
    return number < count ? static_cast<int32_t>(number) : -1;
}

bool loadPreset(const clap::Plugin* plugin, uint32_t kind, const char* location, const char* key) {
    Instance* instance = Instance::of(plugin);
    if (instance == nullptr) return false;
    // The factory programs live inside the plug-in, so a request that names a file or any other
    // location is treated like an unknown program and ends in the error branch.
    const int32_t program = kind == clap::kPresetLocationPlugin && location == nullptr
                                ? programNumber(key, instance->core->numPrograms())
                                : -1;
    const clap::HostPresetLoad* hostLoad = instance->hostPresetLoad;
    if (program < 0) {
        if (hostLoad != nullptr && hostLoad->on_error != nullptr) {
            // The 0 is the system error code: no call to the operating system failed here.
            hostLoad->on_error(instance->host, kind, location, key, 0, "no such factory program");
        }
        return false;
    }
    // The program must be set before the rescan, since the host answers that by reading the values
    // again through paramValue.
    instance->core->setProgram(program);
    // Every value has changed; the host shows them again.
    if (instance->hostParams != nullptr && instance->hostParams->rescan != nullptr) {
        instance->hostParams->rescan(instance->host, clap::kParamRescanValues);
    }
    if (hostLoad != nullptr && hostLoad->loaded != nullptr) {
        hostLoad->loaded(instance->host, kind, location, key);
    }
    return true;
}

const clap::PluginPresetLoad kPresetLoad = {&loadPreset};

// --- The plug-in object ----------------------------------------------------

template <typename T>
const T* hostExtension(const clap::Host* host, const char* id) {
    // The cast trusts the caller to pair T with the id. Null means the host lacks the extension,
    // so users of the result test it first.
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

bool pluginInit(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    if (instance == nullptr) return false;
    // CLAP forbids asking the host for extensions before init, which is why these pointers are
    // fetched here and not in createPlugin.
    instance->hostParams = hostExtension<clap::HostParams>(instance->host, clap::kExtParams);
    instance->hostPresetLoad =
        hostExtension<clap::HostPresetLoad>(instance->host, clap::kExtPresetLoad);
    // Hosts that know the extension just by its earlier id are asked a second time. If that fails
    // too, loadPreset still works but reports nothing back.
    if (instance->hostPresetLoad == nullptr) {
        instance->hostPresetLoad =
            hostExtension<clap::HostPresetLoad>(instance->host, clap::kExtPresetLoadCompat);
    }
    return true;
}

void pluginDestroy(const clap::Plugin* plugin) {
    // The clap::Plugin handed to the host is part of the Instance, so the host's pointer is dead
    // after this.
    delete Instance::of(plugin);
}

bool pluginActivate(const clap::Plugin* plugin, double rate, uint32_t minFrames,
                    uint32_t maxFrames) {
    Instance* instance = Instance::of(plugin);
    return instance != nullptr && instance->activate(rate, minFrames, maxFrames);
}

void pluginDeactivate(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    // With the flag cleared, Instance::process answers with an error and start_processing refuses.
    // Clearing it is also what permits the next activate, which fails on an instance that is still
    // active.
    if (instance != nullptr) instance->active = false;
}

bool pluginStartProcessing(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    if (instance == nullptr || !instance->active) return false;
    instance->processing = true;
    return true;
}

void pluginStopProcessing(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    if (instance != nullptr) instance->processing = false;
}

// On the audio thread: the reset itself is done by the next block.
void pluginReset(const clap::Plugin* plugin) {
    Instance* instance = Instance::of(plugin);
    if (instance != nullptr) instance->core->resetPending.store(true, std::memory_order_release);
}

int32_t pluginProcess(const clap::Plugin* plugin, const clap::Process* block) {
    Instance* instance = Instance::of(plugin);
    if (instance == nullptr || block == nullptr) return clap::kProcessError;
    return instance->process(*block);
}

const void* pluginExtension(const clap::Plugin*, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, clap::kExtAudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, clap::kExtParams) == 0) return &kParams;
    if (std::strcmp(id, clap::kExtState) == 0) return &kState;
    if (std::strcmp(id, clap::kExtLatency) == 0) return &kLatency;
    if (std::strcmp(id, clap::kExtTail) == 0) return &kTail;
    if (std::strcmp(id, clap::kExtPresetLoad) == 0 ||
        std::strcmp(id, clap::kExtPresetLoadCompat) == 0) {
        return &kPresetLoad;
    }
    // Asked last, so the window's function can add extensions but not replace one answered above.
    if (clapPluginDescription.windowExtension != nullptr) {
        return clapPluginDescription.windowExtension(id);
    }
    return nullptr;
}

// There is no deferred work to do; the function exists so that the object's pointer is not null.
void pluginOnMainThread(const clap::Plugin*) {}

}  // namespace

const clap::Plugin* createPlugin(const clap::Host* host) {
    if (host == nullptr || !clap::versionCompatible(host->clap_version)) return nullptr;
    std::unique_ptr<Plugin> core = constructPlugin(clapPluginDescription.factory);
    if (!core) return nullptr;
    // Taken before core is moved from, which leaves that pointer empty. The plug-in itself stays
    // where it is, so the reference remains good for the guard.
    Plugin& plugin = *core;
    RequestGuard guard(plugin);
    auto* instance = new (std::nothrow) Instance(host, std::move(core));
    if (instance == nullptr) return nullptr;
    // The adapter's own tables may have come from the reserve: refused as
    // an allocation failure in the plug-in's constructor is.
    if (guard.failed()) {
        delete instance;
        return nullptr;
    }
    clap::Plugin& object = instance->clapPlugin;
    object.desc = &pluginDescriptor();
    // Instance::of reads this field, so the functions set below find their instance through it.
    object.plugin_data = instance;
    object.init = &pluginInit;
    object.destroy = &pluginDestroy;
    object.activate = &pluginActivate;
    object.deactivate = &pluginDeactivate;
    object.start_processing = &pluginStartProcessing;
    object.stop_processing = &pluginStopProcessing;
    object.reset = &pluginReset;
    object.process = &pluginProcess;
    object.get_extension = &pluginExtension;
    object.on_main_thread = &pluginOnMainThread;
    // From here the host owns the instance through this pointer and gives it back by calling
    // destroy.
    return &object;
}

}  // namespace clapformat
}  // namespace zor
