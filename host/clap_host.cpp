/*
 * Plays the host for a CLAP plug-in under test. A ClapModule loads or links the entry and hands
 * out factories; discoverPresets and ClapInstance::create work from those. An instance gives the
 * plug-in a host structure whose callbacks find their way back through host_data and mostly count
 * or record what was asked. Parameter events travel in through events_ and come back through
 * pushEvent into output_, while state passes through a byte stream that can be made slow or
 * failing. Modules must outlive the instances made from them, because the plug-in's code lives
 * there.
 */
#include "host/clap_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace testhost {
namespace {

// Room for the output events of a long render, reserved up front so that
// recording does not allocate inside process.
constexpr size_t kOutputReserve = size_t{1} << 16;

// The interface struct must stay the first member: eventCount and eventAt receive a pointer to it
// and cast that back to the whole EventList, leaving ctx unused.
struct EventList {
    clap::InputEvents list;
    const std::vector<clap::EventParamValue>* events;
};

uint32_t eventCount(const clap::InputEvents* list) {
    const auto* self = reinterpret_cast<const EventList*>(list);
    return static_cast<uint32_t>(self->events->size());
}

// Returns a pointer into the vector, so it holds only until fillEvents next rewrites that storage.
// An index past the end yields null.
const clap::EventHeader* eventAt(const clap::InputEvents* list, uint32_t index) {
    const auto* self = reinterpret_cast<const EventList*>(list);
    if (index >= self->events->size()) return nullptr;
    return &(*self->events)[index].header;
}

// Keeps only the address of the vector, which therefore has to outlive the list. flush and process
// pass the member events_ for this.
EventList makeList(const std::vector<clap::EventParamValue>& events) {
    EventList list{};
    list.list.ctx = nullptr;
    list.list.size = &eventCount;
    list.list.get = &eventAt;
    list.events = &events;
    return list;
}

// A stream over a byte vector that moves at most `perCall` bytes per call
// and fails once `failAfter` bytes have moved (when not negative).
struct Stream {
    // One Stream serves one direction at a time: saveState fills in the output side, loadState the
    // input side, and ctx in either points back at the Stream.
    union {
        clap::InputStream in;
        clap::OutputStream out;
    };
    std::vector<uint8_t>* bytes;
    size_t position;
    uint64_t perCall;
    int64_t failAfter;
};

// Hands out short reads to test that the plug-in loops: 10 bytes with a perCall of 4 arrive as 4,
// 4 and 2, and then 0 reports the end.
int64_t streamRead(const clap::InputStream* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<Stream*>(stream->ctx);
    // The limit is tested before a transfer and does not shorten it. With failAfter 5 and perCall
    // 4, two calls move 4 bytes each, and the third fails at position 8.
    if (self->failAfter >= 0 && self->position >= static_cast<uint64_t>(self->failAfter)) {
        return -1;
    }
    const uint64_t left = self->bytes->size() - self->position;
    const uint64_t count = std::min({size, left, self->perCall});
    // An empty vector's data() may be null, which memcpy must never get.
    if (count > 0) {
        std::memcpy(buffer, self->bytes->data() + self->position, static_cast<size_t>(count));
    }
    self->position += static_cast<size_t>(count);
    return static_cast<int64_t>(count);
}

// Accepts at most perCall bytes and returns how many it took, so the plug-in must offer the rest
// again. Writing 10 bytes with a perCall of 4 needs three calls. The failure limit works as in
// streamRead.
int64_t streamWrite(const clap::OutputStream* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<Stream*>(stream->ctx);
    if (self->failAfter >= 0 && self->position >= static_cast<uint64_t>(self->failAfter)) {
        return -1;
    }
    const uint64_t count = std::min(size, self->perCall);
    const auto* from = static_cast<const uint8_t*>(buffer);
    self->bytes->insert(self->bytes->end(), from, from + count);
    self->position += static_cast<size_t>(count);
    return static_cast<int64_t>(count);
}

// --- Preset discovery ---------------------------------------------------

struct Indexer {
    // A provider receives the address of this member; its indexer_data points back to the
    // enclosing Indexer, which is how declareLocation reaches the listing.
    clap::PresetIndexer object;
    ClapPresetListing* listing;
};

// Accepts any file type that is not null but records nothing, so a listing says nothing about
// declared types.
bool declareFiletype(const clap::PresetIndexer*, const clap::PresetFiletype* filetype) {
    return filetype != nullptr;
}

// Stores the location's text only as a flag telling whether it was non-null, and turns a null name
// into an empty one. discoverPresets later walks these entries to ask for metadata.
bool declareLocation(const clap::PresetIndexer* indexer, const clap::PresetLocation* location) {
    if (location == nullptr) return false;
    auto* self = static_cast<Indexer*>(indexer->indexer_data);
    self->listing->locations.push_back({location->name != nullptr ? location->name : "",
                                        location->kind, location->location != nullptr,
                                        location->flags});
    return true;
}

bool declareSoundpack(const clap::PresetIndexer*, const clap::PresetSoundpack*) {
    return true;
}

const void* indexerExtension(const clap::PresetIndexer*, const char*) {
    return nullptr;
}

ClapPresetListing* listingOf(const clap::PresetMetadataReceiver* receiver) {
    return static_cast<ClapPresetListing*>(receiver->receiver_data);
}

// One reported error marks the whole listing as failed, and no later callback sets ok back to
// true.
void receiverError(const clap::PresetMetadataReceiver* receiver, int32_t, const char*) {
    listingOf(receiver)->ok = false;
}

// Starts a new entry at the end of the list. Plug-in ids and flags that follow are attached to
// that last entry, so a provider has to call this first for each preset.
bool beginPreset(const clap::PresetMetadataReceiver* receiver, const char* name, const char* key) {
    ClapPreset preset;
    preset.name = name != nullptr ? name : "";
    preset.loadKey = key != nullptr ? key : "";
    listingOf(receiver)->presets.push_back(preset);
    return true;
}

// Records the id as abi and id joined by a colon, with a null part left empty: abi "clap" and id
// "x" give "clap:x". A call before the first preset has nothing to attach to and is dropped.
void addPluginId(const clap::PresetMetadataReceiver* receiver, const clap::UniversalPluginId* id) {
    ClapPresetListing* listing = listingOf(receiver);
    if (listing->presets.empty() || id == nullptr) return;
    listing->presets.back().pluginIds.push_back(std::string(id->abi ? id->abi : "") + ":" +
                                                (id->id ? id->id : ""));
}

void setFlags(const clap::PresetMetadataReceiver* receiver, uint32_t flags) {
    ClapPresetListing* listing = listingOf(receiver);
    if (!listing->presets.empty()) listing->presets.back().flags = flags;
}

void ignoreText(const clap::PresetMetadataReceiver*, const char*) {}
void ignoreTimes(const clap::PresetMetadataReceiver*, uint64_t, uint64_t) {}
void ignorePair(const clap::PresetMetadataReceiver*, const char*, const char*) {}

}  // namespace

// --- Module --------------------------------------------------------------

std::unique_ptr<ClapModule> ClapModule::open(const std::string& path, std::string& error) {
    std::unique_ptr<ClapModule> module(new ClapModule());
    module->path_ = path;
    // RTLD_NOW resolves the symbols at once, so a missing one fails here instead of during a later
    // call. RTLD_LOCAL keeps the module's symbols from resolving references in modules loaded
    // afterwards.
    module->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        const char* reason = dlerror();
        error = std::string("cannot load: ") + (reason != nullptr ? reason : "?");
        return nullptr;
    }
    module->entry_ = static_cast<const clap::PluginEntry*>(dlsym(module->handle_, "clap_entry"));
    if (module->entry_ == nullptr) {
        error = "no clap_entry";
        return nullptr;
    }
    if (!clap::versionCompatible(module->entry_->clap_version)) {
        error = "incompatible interface version";
        // With entry_ cleared, the destructor closes the library but does not call deinit, which
        // may only follow a successful init.
        module->entry_ = nullptr;
        return nullptr;
    }
    if (module->entry_->init == nullptr || !module->entry_->init(path.c_str())) {
        error = "entry init failed";
        // A failed init must not be paired with deinit either, so the entry is dropped before the
        // module is destroyed.
        module->entry_ = nullptr;
        return nullptr;
    }
    return module;
}

// Uses an entry that is already part of this program. Nothing is loaded, so there is no handle to
// close, and the entry must outlive the module. The version is checked before init runs, as an
// incompatible entry may not be laid out as expected.
std::unique_ptr<ClapModule> ClapModule::linked(const clap::PluginEntry& entry, std::string& error) {
    if (!clap::versionCompatible(entry.clap_version) || entry.init == nullptr || !entry.init("")) {
        error = "entry refused";
        return nullptr;
    }
    // The module exists only once init has succeeded, so the deinit in its destructor always has
    // its counterpart.
    std::unique_ptr<ClapModule> module(new ClapModule());
    module->entry_ = &entry;
    return module;
}

ClapModule::~ClapModule() {
    // deinit has to run before dlclose, which may unmap the code it consists of.
    if (entry_ != nullptr && entry_->deinit != nullptr) entry_->deinit();
    if (handle_ != nullptr) dlclose(handle_);
}

const clap::PluginFactory* ClapModule::pluginFactory() const {
    return static_cast<const clap::PluginFactory*>(entry_->get_factory(clap::kPluginFactoryId));
}

// May be null when the entry has no preset discovery; discoverPresets then returns its listing
// before ok is set to true.
const clap::PresetDiscoveryFactory* ClapModule::presetFactory() const {
    return static_cast<const clap::PresetDiscoveryFactory*>(
        entry_->get_factory(clap::kPresetDiscoveryFactoryId));
}

// Takes each provider through create, init, metadata and destroy. A failure clears ok but does not
// end the walk, so the listing still holds what the other providers supplied.
ClapPresetListing discoverPresets(const ClapModule& module) {
    ClapPresetListing listing;
    const clap::PresetDiscoveryFactory* factory = module.presetFactory();
    if (factory == nullptr) return listing;
    listing.ok = true;
    Indexer indexer{};
    indexer.object = {clap::kVersion,
                      "tarncomp test host",
                      "",
                      "",
                      "",
                      &indexer,
                      &declareFiletype,
                      &declareLocation,
                      &declareSoundpack,
                      &indexerExtension};
    // Must be set before a provider's init runs, because declareLocation writes through this
    // pointer.
    indexer.listing = &listing;
    // The members are filled by position, so their order must match the struct's declaration.
    // Errors, preset starts, plug-in ids and flags are kept; the remaining metadata goes to the
    // ignoring callbacks.
    const clap::PresetMetadataReceiver receiver = {
        &listing,    &receiverError, &beginPreset, &addPluginId, &ignoreText, &setFlags,
        &ignoreText, &ignoreText,    &ignoreTimes, &ignoreText,  &ignorePair};
    for (uint32_t p = 0; p < factory->count(factory); ++p) {
        const clap::PresetProviderDescriptor* descriptor = factory->get_descriptor(factory, p);
        if (descriptor == nullptr) {
            listing.ok = false;
            continue;
        }
        const clap::PresetProvider* provider =
            factory->create(factory, &indexer.object, descriptor->id);
        if (provider == nullptr) {
            listing.ok = false;
            continue;
        }
        // All providers share one locations list, so the old size marks where this provider's
        // entries begin. If the first declared two and the second declares one, the second is
        // asked about index 2 only.
        const size_t locationsBefore = listing.locations.size();
        if (!provider->init(provider)) listing.ok = false;
        for (size_t l = locationsBefore; l < listing.locations.size(); ++l) {
            // Only presets inside the plug-in are queried. That kind has no path, hence the null
            // location passed to get_metadata.
            if (listing.locations[l].kind != clap::kPresetLocationPlugin) continue;
            if (!provider->get_metadata(provider, clap::kPresetLocationPlugin, nullptr,
                                        &receiver)) {
                listing.ok = false;
            }
        }
        provider->destroy(provider);
    }
    return listing;
}

// --- Instance ------------------------------------------------------------

ClapInstance::ClapInstance() {
    host_.clap_version = clap::kVersion;
    // The static callbacks recover the instance from this pointer, and the plug-in keeps the
    // address of host_, so an instance must stay where it was constructed. create therefore
    // allocates it on the heap.
    host_.host_data = this;
    host_.name = "tarncomp test host";
    host_.vendor = "Korvane";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = &hostExtension;
    host_.request_restart = &hostRequest;
    host_.request_process = &hostRequest;
    host_.request_callback = &hostRequest;
    hostParams_ = {&hostRescan, &hostClear, &hostRequestFlush};
    hostPresetLoad_ = {&hostPresetError, &hostPresetLoaded};
    hostTimers_ = {&registerTimer, &unregisterTimer};
    hostFds_ = {&registerFd, &modifyFd, &unregisterFd};
    hostGui_ = {&resizeHintsChanged, &requestResize, &requestShowHide, &requestShowHide,
                &guiClosed};
    output_.reserve(kOutputReserve);
}

std::unique_ptr<ClapInstance> ClapInstance::create(const ClapModule& module,
                                                   const std::string& pluginId,
                                                   std::string& error) {
    const clap::PluginFactory* factory = module.pluginFactory();
    if (factory == nullptr) {
        error = "no plug-in factory";
        return nullptr;
    }
    std::string id = pluginId;
    // An empty id selects the first plug-in the factory lists, which suits modules holding just
    // one.
    if (id.empty()) {
        const clap::PluginDescriptor* first = factory->get_plugin_count(factory) > 0
                                                  ? factory->get_plugin_descriptor(factory, 0)
                                                  : nullptr;
        if (first == nullptr || first->id == nullptr) {
            error = "the factory lists no plug-in";
            return nullptr;
        }
        id = first->id;
    }
    std::unique_ptr<ClapInstance> instance(new ClapInstance());
    instance->plugin_ = factory->create_plugin(factory, &instance->host_, id.c_str());
    if (instance->plugin_ == nullptr) {
        error = "create_plugin refused " + id;
        return nullptr;
    }
    if (!instance->plugin_->init(instance->plugin_)) {
        error = "init failed";
        // A plug-in whose init failed still has to be destroyed. Clearing the pointer afterwards
        // keeps the instance's destructor from doing so a second time.
        instance->plugin_->destroy(instance->plugin_);
        instance->plugin_ = nullptr;
        return nullptr;
    }
    // Extensions may be queried only once init has succeeded. The result can be null, so the
    // parameter methods test params_ before using it.
    instance->params_ = static_cast<const clap::PluginParams*>(
        instance->plugin_->get_extension(instance->plugin_, clap::kExtParams));
    return instance;
}

ClapInstance::~ClapInstance() {
    if (plugin_ == nullptr) return;
    // CLAP requires a plug-in to be inactive before it is destroyed.
    deactivate();
    plugin_->destroy(plugin_);
}

const void* ClapInstance::extension(const char* id) const {
    return plugin_->get_extension(plugin_, id);
}

// Refuses a second activation without an intervening deactivate. When start_processing declines,
// the result is false but active_ stays true, so deactivate still undoes the activation and skips
// stop_processing.
bool ClapInstance::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    if (active_) return false;
    if (!plugin_->activate(plugin_, rate, minFrames, maxFrames)) return false;
    active_ = true;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

// Undoes activate in reverse order, each half only if it took place. A repeated call does nothing,
// which lets the destructor call it unconditionally.
void ClapInstance::deactivate() {
    if (processing_) plugin_->stop_processing(plugin_);
    processing_ = false;
    if (active_) plugin_->deactivate(plugin_);
    active_ = false;
}

uint32_t ClapInstance::paramCount() const {
    return params_ != nullptr ? params_->count(plugin_) : 0;
}

bool ClapInstance::paramInfo(uint32_t index, clap::ParamInfo& info) const {
    return params_ != nullptr && params_->get_info(plugin_, index, &info);
}

bool ClapInstance::value(clap::Id id, double& out) const {
    return params_ != nullptr && params_->get_value(plugin_, id, &out);
}

// Returns an empty string both when the plug-in has no parameter extension and when it declines
// the conversion.
std::string ClapInstance::text(clap::Id id, double value) const {
    char buffer[clap::kNameSize] = {};
    if (params_ == nullptr || !params_->value_to_text(plugin_, id, value, buffer, sizeof buffer)) {
        return std::string();
    }
    // Ends the text within the array whatever was written, so building the string cannot read past
    // it.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

bool ClapInstance::textToValue(clap::Id id, const std::string& text, double& out) const {
    return params_ != nullptr && params_->text_to_value(plugin_, id, text.c_str(), &out);
}

namespace {

// Copies size, time, space and type exactly as the caller gave them, so a test can send headers a
// plug-in should ignore or late event times. Clearing keeps the vector's capacity, so a list no
// longer than an earlier one needs no new allocation.
void fillEvents(std::vector<clap::EventParamValue>& storage,
                const std::vector<ClapParamEvent>& events) {
    storage.clear();
    for (const ClapParamEvent& event : events) {
        clap::EventParamValue raw{};
        raw.header.size = event.size;
        raw.header.time = event.time;
        raw.header.space_id = event.space;
        raw.header.type = event.type;
        raw.header.flags = 0;
        raw.param_id = event.id;
        raw.cookie = nullptr;
        // In CLAP, -1 for note, port, channel and key is a wildcard, so the change addresses the
        // parameter as a whole, not a single voice.
        raw.note_id = -1;
        raw.port_index = -1;
        raw.channel = -1;
        raw.key = -1;
        raw.value = event.value;
        storage.push_back(raw);
    }
}

}  // namespace

// Delivers parameter changes without audio. Whatever the plug-in pushes in reply is recorded with
// block -1, which sets it apart from events produced by process.
void ClapInstance::flush(const std::vector<ClapParamEvent>& events) {
    if (params_ == nullptr) return;
    fillEvents(events_, events);
    const EventList in = makeList(events_);
    const clap::OutputEvents out = {this, &pushEvent};
    currentBlock_ = -1;
    pushedThisCall_ = 0;
    params_->flush(plugin_, &in.list, &out);
}

// Runs one block of stereo float audio. A null inputs or outputs array is announced as zero buses,
// so the plug-in should not look at the matching AudioBuffer. The returned status is the plug-in's
// own, passed on unchanged.
int32_t ClapInstance::process(float* const* inputs, float* const* outputs, uint32_t frames,
                              const std::vector<ClapParamEvent>& events) {
    fillEvents(events_, events);
    const EventList in = makeList(events_);
    const clap::OutputEvents out = {this, &pushEvent};
    clap::AudioBuffer input{const_cast<float**>(inputs), nullptr, 2, 0, 0};
    clap::AudioBuffer output{const_cast<float**>(outputs), nullptr, 2, 0, 0};
    clap::Process block{};
    // CLAP reads -1 as no steady time available, and the null transport below as a free-running
    // host.
    block.steady_time = -1;
    block.frames_count = frames;
    block.transport = nullptr;
    block.audio_inputs = &input;
    block.audio_outputs = &output;
    block.audio_inputs_count = inputs != nullptr ? 1 : 0;
    block.audio_outputs_count = outputs != nullptr ? 1 : 0;
    block.in_events = &in.list;
    block.out_events = &out;
    // blocks_ advances only after the call, so events pushed during it carry the number of the
    // block being processed.
    currentBlock_ = blocks_;
    pushedThisCall_ = 0;
    const int32_t status = plugin_->process(plugin_, &block);
    ++blocks_;
    return status;
}

bool ClapInstance::pushEvent(const clap::OutputEvents* list, const clap::EventHeader* event) {
    auto* self = static_cast<ClapInstance*>(list->ctx);
    // The limit imitates a full queue and applies per call: with outputLimit_ at 2, the third push
    // returns false until the next process or flush resets the count. Events accepted but not
    // recorded use up the limit too.
    if (event == nullptr || self->pushedThisCall_ >= self->outputLimit_) return false;
    ++self->pushedThisCall_;
    // The size is checked before the cast, since a shorter event would be read past its end. Space
    // and type must both match, because type numbers have meaning only within their space.
    if (event->type == clap::kEventParamValue && event->space_id == clap::kCoreEventSpace &&
        event->size >= sizeof(clap::EventParamValue)) {
        const auto* change = reinterpret_cast<const clap::EventParamValue*>(event);
        self->output_.push_back(
            {event->time, change->param_id, change->value, self->currentBlock_});
    } else if ((event->type == clap::kEventParamGestureBegin ||
                event->type == clap::kEventParamGestureEnd) &&
               event->space_id == clap::kCoreEventSpace &&
               event->size >= sizeof(clap::EventParamGesture)) {
        const auto* gesture = reinterpret_cast<const clap::EventParamGesture*>(event);
        // A gesture has no value, so 0.0 is stored and the event type tells begin from end.
        self->output_.push_back(
            {event->time, gesture->param_id, 0.0, self->currentBlock_, event->type});
    }
    // Other event types are accepted as well, but leave no trace in output_.
    return true;
}

bool ClapInstance::saveState(std::vector<uint8_t>& bytes, uint64_t bytesPerCall,
                             int64_t failAfter) {
    const auto* state =
        static_cast<const clap::PluginState*>(plugin_->get_extension(plugin_, clap::kExtState));
    if (state == nullptr) return false;
    // Leaves only this save's output in the vector. If saving fails midway, the bytes written up
    // to then remain there.
    bytes.clear();
    Stream stream{};
    // ctx points at the local Stream itself, so it must not be copied or moved before save
    // returns.
    stream.out = {&stream, &streamWrite};
    stream.bytes = &bytes;
    stream.position = 0;
    stream.perCall = bytesPerCall;
    stream.failAfter = failAfter;
    return state->save(plugin_, &stream.out);
}

bool ClapInstance::loadState(const std::vector<uint8_t>& bytes, uint64_t bytesPerCall,
                             int64_t failAfter) {
    const auto* state =
        static_cast<const clap::PluginState*>(plugin_->get_extension(plugin_, clap::kExtState));
    if (state == nullptr) return false;
    // Stream needs a pointer to a mutable vector because writing appends to it, so reading works
    // on a copy and the caller's bytes stay const.
    std::vector<uint8_t> source = bytes;
    Stream stream{};
    stream.in = {&stream, &streamRead};
    stream.bytes = &source;
    stream.position = 0;
    stream.perCall = bytesPerCall;
    stream.failAfter = failAfter;
    return state->load(plugin_, &stream.in);
}

// Returns 0 without the extension, the same answer as from a plug-in that reports no latency.
uint32_t ClapInstance::latency() const {
    const auto* latency = static_cast<const clap::PluginLatency*>(extension(clap::kExtLatency));
    return latency != nullptr ? latency->get(plugin_) : 0;
}

uint32_t ClapInstance::tail() const {
    const auto* tail = static_cast<const clap::PluginTail*>(extension(clap::kExtTail));
    return tail != nullptr ? tail->get(plugin_) : 0;
}

// The result is the plug-in's direct answer. What it reports through the host's preset callbacks
// is counted separately in presetsLoaded_ and presetErrors_.
bool ClapInstance::loadPreset(uint32_t kind, const char* location, const char* key) {
    const auto* load = static_cast<const clap::PluginPresetLoad*>(extension(clap::kExtPresetLoad));
    return load != nullptr && load->from_location(plugin_, kind, location, key);
}

// The returned structures are members of the instance, so the plug-in can keep the pointers for as
// long as the instance lives.
const void* ClapInstance::hostExtension(const clap::Host* host, const char* id) {
    auto* self = static_cast<ClapInstance*>(host->host_data);
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, clap::kExtParams) == 0) return &self->hostParams_;
    if (std::strcmp(id, clap::kExtPresetLoad) == 0) return &self->hostPresetLoad_;
    // With offerTimers_ off, this id falls through to null like an unknown one, which shows how
    // the plug-in copes with a host that has no timers.
    if (std::strcmp(id, clap::kExtTimerSupport) == 0 && self->offerTimers_) {
        return &self->hostTimers_;
    }
    if (std::strcmp(id, clap::kExtPosixFdSupport) == 0) return &self->hostFds_;
    if (std::strcmp(id, clap::kExtGui) == 0) return &self->hostGui_;
    return nullptr;
}

void ClapInstance::hostRequest(const clap::Host*) {}

// Only counts the request. No flush follows by itself; the test has to call flush or process.
void ClapInstance::hostRequestFlush(const clap::Host* host) {
    ++static_cast<ClapInstance*>(host->host_data)->flushRequests_;
}

void ClapInstance::hostRescan(const clap::Host* host, uint32_t flags) {
    auto* self = static_cast<ClapInstance*>(host->host_data);
    // flags is a bit mask, so a request that combines values with other kinds of rescan still
    // counts once.
    if ((flags & clap::kParamRescanValues) != 0) ++self->valueRescans_;
}

void ClapInstance::hostClear(const clap::Host*, clap::Id, uint32_t) {}

void ClapInstance::hostPresetError(const clap::Host* host, uint32_t, const char*, const char*,
                                   int32_t, const char*) {
    ++static_cast<ClapInstance*>(host->host_data)->presetErrors_;
}

void ClapInstance::hostPresetLoaded(const clap::Host* host, uint32_t, const char*, const char*) {
    ++static_cast<ClapInstance*>(host->host_data)->presetsLoaded_;
}

namespace {

ClapInstance* hostOf(const clap::Host* host) {
    return static_cast<ClapInstance*>(host->host_data);
}

}  // namespace

// Ignores the requested period: timers run only when fireTimers is called. Ids come from a counter
// that unregistering does not wind back, so a freed id is not handed out again at once.
bool ClapInstance::registerTimer(const clap::Host* host, uint32_t, clap::Id* id) {
    if (id == nullptr) return false;
    ClapInstance* self = hostOf(host);
    *id = self->nextTimer_++;
    self->timers_.push_back(*id);
    return true;
}

bool ClapInstance::unregisterTimer(const clap::Host* host, clap::Id id) {
    std::vector<clap::Id>& timers = hostOf(host)->timers_;
    const auto found = std::find(timers.begin(), timers.end(), id);
    if (found == timers.end()) return false;
    timers.erase(found);
    return true;
}

// Turns down negative and already watched descriptors, so fireFds reports each one once per pass.
bool ClapInstance::registerFd(const clap::Host* host, int fd, uint32_t) {
    std::vector<int>& fds = hostOf(host)->fds_;
    if (fd < 0 || std::find(fds.begin(), fds.end(), fd) != fds.end()) return false;
    fds.push_back(fd);
    return true;
}

// Keeps no event flags; the answer only tells whether the descriptor is registered.
bool ClapInstance::modifyFd(const clap::Host* host, int fd, uint32_t) {
    const std::vector<int>& fds = hostOf(host)->fds_;
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

bool ClapInstance::unregisterFd(const clap::Host* host, int fd) {
    std::vector<int>& fds = hostOf(host)->fds_;
    const auto found = std::find(fds.begin(), fds.end(), fd);
    if (found == fds.end()) return false;
    fds.erase(found);
    return true;
}

void ClapInstance::resizeHintsChanged(const clap::Host*) {}

// Agrees to any size and counts the request, but resizes nothing.
bool ClapInstance::requestResize(const clap::Host* host, uint32_t, uint32_t) {
    ++hostOf(host)->resizeRequests_;
    return true;
}

bool ClapInstance::requestShowHide(const clap::Host*) {
    return true;
}

void ClapInstance::guiClosed(const clap::Host*, bool) {}

void ClapInstance::fireTimers() {
    const auto* timers =
        static_cast<const clap::PluginTimerSupport*>(extension(clap::kExtTimerSupport));
    if (timers == nullptr) return;
    // A copy: the plug-in may unregister timers while one runs.
    const std::vector<clap::Id> registered = timers_;
    // Calls each timer once, whatever its period. One registered during this pass is not in the
    // copy and waits for the next call.
    for (const clap::Id id : registered) timers->on_timer(plugin_, id);
}

void ClapInstance::fireFds() {
    const auto* fds =
        static_cast<const clap::PluginPosixFdSupport*>(extension(clap::kExtPosixFdSupport));
    if (fds == nullptr) return;
    // Copied for the same reason as the timers: unregisterFd erases from fds_, which would
    // invalidate a running iteration over it.
    const std::vector<int> watched = fds_;
    // Reports every watched descriptor as readable without polling it, so the plug-in's handler
    // may find no data waiting.
    for (const int fd : watched) fds->on_fd(plugin_, fd, clap::kPosixFdRead);
}

}  // namespace testhost
