// A small CLAP host: loads a .clap file, creates a plug-in through its
// entry and factory, and drives it the way a host does (activation,
// process with parameter events at given frames, parameter texts, state
// through streams that move as few bytes per call as asked, latency, tail,
// presets through the preset-discovery factory and preset-load).
//
// Used by the tests, golden_render and the third-party check. Everything
// the plug-in sends back (output events, rescans, preset reports) is
// recorded. Loading failures come back as text, never as crashes. One
// thread drives one instance; the host's main and audio thread are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap_abi.h"

namespace testhost {

class ClapModule {
public:
    // dlopen, clap_entry, its version and init(path). Null with `error` set
    // when any of them fails.
    static std::unique_ptr<ClapModule> open(const std::string& path, std::string& error);
    // An entry linked into the caller (no file): init("") is called. Lets a
    // test or fuzzer drive the adapter exactly as a host would.
    static std::unique_ptr<ClapModule> linked(const clap::PluginEntry& entry, std::string& error);
    // deinit, then dlclose.
    ~ClapModule();

    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap::PluginEntry& entry() const { return *entry_; }
    const clap::PluginFactory* pluginFactory() const;
    const clap::PresetDiscoveryFactory* presetFactory() const;
    const std::string& path() const { return path_; }

private:
    ClapModule() = default;
    void* handle_ = nullptr;
    const clap::PluginEntry* entry_ = nullptr;
    std::string path_;
};

// A parameter event as the test sends it. Type, space and size can be set
// to anything, to send the plug-in events it must ignore.
struct ClapParamEvent {
    uint32_t time;
    clap::Id id;
    double value;
    uint16_t type = clap::kEventParamValue;
    uint16_t space = clap::kCoreEventSpace;
    uint32_t size = sizeof(clap::EventParamValue);
};

// A parameter event the plug-in pushed to the host: a value, or the begin
// or end of a gesture (value 0).
struct ClapOutputRecord {
    uint32_t time;
    clap::Id id;
    double value;
    int64_t block;  // process calls made before the one that sent it (-1: from a flush)
    uint16_t type = clap::kEventParamValue;
};

struct ClapPreset {
    std::string name;
    std::string loadKey;
    std::vector<std::string> pluginIds;  // "abi:id"
    uint32_t flags = 0;
};

struct ClapPresetLocation {
    std::string name;
    uint32_t kind;
    bool hasLocation;
    uint32_t flags;
};

// Every preset every provider of the module lists for its declared
// plug-in-internal locations.
struct ClapPresetListing {
    std::vector<ClapPresetLocation> locations;
    std::vector<ClapPreset> presets;
    bool ok = false;
};
ClapPresetListing discoverPresets(const ClapModule& module);

class ClapInstance {
public:
    // The plug-in `pluginId` (empty: the factory's first) made and initialised.
    static std::unique_ptr<ClapInstance> create(const ClapModule& module,
                                                const std::string& pluginId, std::string& error);
    // Stops, deactivates and destroys the plug-in.
    ~ClapInstance();

    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap::Plugin* plugin() const { return plugin_; }
    const void* extension(const char* id) const;

    // Lifecycle (activate also starts processing; deactivate stops it first).
    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool active() const { return active_; }

    // Parameters.
    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap::ParamInfo& info) const;
    bool value(clap::Id id, double& out) const;
    // value_to_text; the empty string when refused.
    std::string text(clap::Id id, double value) const;
    bool textToValue(clap::Id id, const std::string& text, double& out) const;
    // params.flush with these events, outside processing.
    void flush(const std::vector<ClapParamEvent>& events);

    // One process call over stereo channel lists (inputs may equal outputs)
    // with the events in the order given.
    int32_t process(float* const* inputs, float* const* outputs, uint32_t frames,
                    const std::vector<ClapParamEvent>& events = {});
    // Most output events the list takes per call (the rest are refused).
    void limitOutputEvents(size_t count) { outputLimit_ = count; }
    const std::vector<ClapOutputRecord>& outputEvents() const { return output_; }
    void clearOutputEvents() { output_.clear(); }
    int64_t blocksProcessed() const { return blocks_; }

    // State through streams moving at most `bytesPerCall` per call.
    // failAfter: the stream reports an error once this many bytes moved.
    bool saveState(std::vector<uint8_t>& bytes, uint64_t bytesPerCall = UINT64_MAX,
                   int64_t failAfter = -1);
    bool loadState(const std::vector<uint8_t>& bytes, uint64_t bytesPerCall = UINT64_MAX,
                   int64_t failAfter = -1);

    uint32_t latency() const;
    uint32_t tail() const;

    // preset-load's from_location, and what the plug-in reported back.
    bool loadPreset(uint32_t kind, const char* location, const char* key);
    int presetsLoaded() const { return presetsLoaded_; }
    int presetErrors() const { return presetErrors_; }
    int valueRescans() const { return valueRescans_; }
    // How often the plug-in asked for a params flush.
    int flushRequests() const { return flushRequests_; }

    // The host's main-thread services a window uses: timers and watched
    // file descriptors, as registered by the plug-in. offerTimers(false)
    // plays a host without timer support (before the window is made).
    void offerTimers(bool offer) { offerTimers_ = offer; }
    size_t timerCount() const { return timers_.size(); }
    size_t fdCount() const { return fds_.size(); }
    // Calls on_timer for every registered timer, and on_fd for every
    // watched descriptor, as a host's main loop would.
    void fireTimers();
    void fireFds();
    int resizeRequests() const { return resizeRequests_; }

private:
    ClapInstance();
    static const void* hostExtension(const clap::Host* host, const char* id);
    static void hostRequest(const clap::Host* host);
    static void hostRequestFlush(const clap::Host* host);
    static void hostRescan(const clap::Host* host, uint32_t flags);
    static void hostClear(const clap::Host* host, clap::Id id, uint32_t flags);
    static void hostPresetError(const clap::Host* host, uint32_t kind, const char* location,
                                const char* key, int32_t osError, const char* message);
    static void hostPresetLoaded(const clap::Host* host, uint32_t kind, const char* location,
                                 const char* key);
    static bool pushEvent(const clap::OutputEvents* list, const clap::EventHeader* event);
    static bool registerTimer(const clap::Host* host, uint32_t periodMs, clap::Id* id);
    static bool unregisterTimer(const clap::Host* host, clap::Id id);
    static bool registerFd(const clap::Host* host, int fd, uint32_t flags);
    static bool modifyFd(const clap::Host* host, int fd, uint32_t flags);
    static bool unregisterFd(const clap::Host* host, int fd);
    static void resizeHintsChanged(const clap::Host* host);
    static bool requestResize(const clap::Host* host, uint32_t width, uint32_t height);
    static bool requestShowHide(const clap::Host* host);
    static void guiClosed(const clap::Host* host, bool destroyed);

    clap::Host host_{};
    clap::HostParams hostParams_{};
    clap::HostPresetLoad hostPresetLoad_{};
    clap::HostTimerSupport hostTimers_{};
    clap::HostPosixFdSupport hostFds_{};
    clap::HostGui hostGui_{};
    bool offerTimers_ = true;
    std::vector<clap::Id> timers_;
    std::vector<int> fds_;
    clap::Id nextTimer_ = 1;
    int resizeRequests_ = 0;
    const clap::Plugin* plugin_ = nullptr;
    const clap::PluginParams* params_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    std::vector<ClapOutputRecord> output_;
    size_t outputLimit_ = SIZE_MAX;
    size_t pushedThisCall_ = 0;
    int64_t currentBlock_ = -1;
    int64_t blocks_ = 0;
    int presetsLoaded_ = 0;
    int presetErrors_ = 0;
    int valueRescans_ = 0;
    int flushRequests_ = 0;
    // Storage behind the input list of one call.
    std::vector<clap::EventParamValue> events_;
};

}  // namespace testhost
