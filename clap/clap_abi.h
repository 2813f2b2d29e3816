// The CLAP binary interface as this project uses it: the structures, identifiers
// and constants of the entry, the plug-in factory, the plug-in and host objects,
// processing and events, and the extensions TarnComp implements or asks the
// host for. Written for this project from the published interface (version
// 1.2); only what the adapter and its test host need is declared.
//
// Every structure here is shared with code built by others, so member order,
// types and sizes must not change. All calls use the C calling convention.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

extern "C" {

// Placed first in the host, the plug-in entry and the descriptors, so that the other side's
// version can be read before relying on anything behind it.
struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// The interface version this module and its test host were written against.
constexpr Version kVersion = {1, 2, 10};
// A host or plug-in of major version 1 or later speaks this interface.
constexpr bool versionCompatible(const Version& version) {
    // Only the major number counts: 1.0.0 passes and 0.26.0 does not, while a later major such as
    // 2 passes too.
    return version.major >= 1;
}

using Id = uint32_t;
// The highest 32-bit value is set aside to mean "none", so no parameter, port or timer may use it
// as its id.
constexpr Id kInvalidId = UINT32_MAX;

// These size arrays that lie inside AudioPortInfo and ParamInfo. Another value would shift every
// member behind them, and a text must fit with its terminating zero.
constexpr uint32_t kNameSize = 256;
constexpr uint32_t kPathSize = 1024;

// --- Host ----------------------------------------------------------------

struct Host {
    Version clap_version;
    // Belongs to the host; the plug-in passes the Host pointer back with each call and leaves this
    // alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The id decides the type behind the untyped pointer: kExtParams leads to HostParams,
    // kExtState to HostState. Null means the host lacks the extension, so test before use.
    const void* (*get_extension)(const Host* host, const char* extension_id);
    // These three only ask and return at once; the host acts later. For request_callback the
    // answer is a call of Plugin::on_main_thread.
    void (*request_restart)(const Host* host);
    void (*request_process)(const Host* host);
    void (*request_callback)(const Host* host);
};

// --- Streams -------------------------------------------------------------

// read: bytes read (fewer than asked is allowed), 0 at the end, -1 on error.
struct InputStream {
    void* ctx;
    // Call again until everything has arrived: of 100 bytes asked for, 60 may come first and 40
    // next. The result is signed so that -1 can mark an error, so test it before adding it to an
    // unsigned position.
    int64_t (*read)(const InputStream* stream, void* buffer, uint64_t size);
};

// write: bytes written (fewer than asked is allowed), -1 on error.
struct OutputStream {
    void* ctx;
    // After a short write, go on from the buffer advanced by the returned count.
    int64_t (*write)(const OutputStream* stream, const void* buffer, uint64_t size);
};

// --- Events --------------------------------------------------------------

struct EventHeader {
    uint32_t size;  // of the whole event, header included
    uint32_t time;  // frame offset inside the block
    // Look at this before type: the numbers in EventType have their meaning only in
    // kCoreEventSpace.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

constexpr uint16_t kCoreEventSpace = 0;

// The 16-bit base matches EventHeader::type. Only parameter values, gestures and the transport
// have a structure below; the other kinds are named so that they can be recognised and passed over
// by the size in their header.
enum EventType : uint16_t {
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

// The header comes first, as in every event, so a pointer to it can be cast to the full structure
// once space and type have been checked.
struct EventParamValue {
    EventHeader header;
    Id param_id;
    // The pointer the plug-in gave in ParamInfo::cookie, a shortcut to the parameter. It can be
    // null, and then param_id has to do.
    void* cookie;
    // In this and the next three members -1 means "any"; a value for the whole plug-in has -1 in
    // all four.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Serves both begin and end, which differ only in the type in the header. The parameter values of
// one user movement lie between the two.
struct EventParamGesture {
    EventHeader header;
    Id param_id;
};

// The four "Has" bits tell which members of EventTransport are filled in; the others describe the
// state of playback. A value of 17, which is 1 + 16, means a valid tempo while playing.
enum TransportFlags : uint32_t {
    kTransportHasTempo = 1u << 0,
    kTransportHasBeatsTimeline = 1u << 1,
    kTransportHasSecondsTimeline = 1u << 2,
    kTransportHasTimeSignature = 1u << 3,
    kTransportIsPlaying = 1u << 4,
    kTransportIsRecording = 1u << 5,
    kTransportIsLoopActive = 1u << 6,
    kTransportIsWithinPreRoll = 1u << 7,
};

// Beat and second positions in fixed point: the value times 2^31.
constexpr double kFixedPointFactor = 2147483648.0;

struct EventTransport {
    EventHeader header;
    // Holds TransportFlags and is separate from the flags in the header.
    uint32_t flags;
    // Divide by kFixedPointFactor to get beats: 3221225472 is 1.5. The loop points and bar_start
    // use the same scale, as do the members counted in seconds.
    int64_t song_pos_beats;
    int64_t song_pos_seconds;
    double tempo;
    // Change of tempo per sample, for a tempo that ramps within the block.
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// The index runs from 0 to one below size. Events come in order of time, so a block can be split
// at their offsets in one pass.
struct InputEvents {
    void* ctx;
    uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
    void* ctx;
    // False means the event was not taken, for instance because the list is full. The size in the
    // header must cover the whole event, as the receiver knows it only by its header.
    bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

// --- Processing ------------------------------------------------------------

struct AudioBuffer {
    // Indexed by channel and then by frame. The 32-bit and the 64-bit pointers are alternatives,
    // so check which one is set before reading.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c set says that channel c holds one value throughout the block: 2 means that channel 1
    // does. It is a hint, and the samples must be there regardless.
    uint64_t constant_mask;
};

// Has the same 32-bit base as the return type of Plugin::process, so a value can be returned
// without a cast.
enum ProcessStatus : int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

struct Process {
    // Counts frames across blocks; -1 when the host does not provide it.
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host has no transport to report, so test before reading tempo or position.
    const EventTransport* transport;
    const AudioBuffer* audio_inputs;
    // Not const, unlike the inputs, because the plug-in writes its samples and constant_mask here.
    // An output may share memory with an input when the ports were declared as an in-place pair.
    AudioBuffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const InputEvents* in_events;
    const OutputEvents* out_events;
};

// --- Plug-in -------------------------------------------------------------

struct PluginDescriptor {
    Version clap_version;
    // The text that PluginFactory::create_plugin takes and that hosts save in projects, so it has
    // to stay the same between releases.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated
};

// Calls nest: init, activate, start_processing, then process any number of times, then
// stop_processing, deactivate and destroy. init comes once before all others and destroy ends the
// life of the pointer.
struct Plugin {
    const PluginDescriptor* desc;
    void* plugin_data;
    bool (*init)(const Plugin* plugin);
    void (*destroy)(const Plugin* plugin);
    // The two frame counts bound the blocks that follow until deactivate, so buffers can be
    // allocated here instead of in process.
    bool (*activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const Plugin* plugin);
    bool (*start_processing)(const Plugin* plugin);
    void (*stop_processing)(const Plugin* plugin);
    void (*reset)(const Plugin* plugin);
    int32_t (*process)(const Plugin* plugin, const Process* process);
    // Works like Host::get_extension the other way round: the id selects the structure, such as
    // PluginParams for kExtParams, and null means not supported.
    const void* (*get_extension)(const Plugin* plugin, const char* id);
    void (*on_main_thread)(const Plugin* plugin);
};

constexpr const char kPluginFactoryId[] = "clap.plugin-factory";

// Indexes run below get_plugin_count, but creation goes by the descriptor's id. The new plug-in
// still needs its init call before use.
struct PluginFactory {
    uint32_t (*get_plugin_count)(const PluginFactory* factory);
    const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, uint32_t index);
    const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host,
                                   const char* plugin_id);
};

// The one exported symbol of a plug-in file, named clap_entry.
struct PluginEntry {
    // init must succeed before get_factory is called, and deinit comes last. get_factory returns a
    // PluginFactory or a PresetDiscoveryFactory depending on the id.
    Version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// --- Extension: audio ports ----------------------------------------------

constexpr const char kExtAudioPorts[] = "clap.audio-ports";
// Compare by content, not by address: host and plug-in each have their own copy of such texts.
constexpr const char kPortStereo[] = "stereo";
constexpr uint32_t kAudioPortIsMain = 1u << 0;

struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Id of the port on the other side that may share its buffers with this one, or kInvalidId
    // when there is none.
    Id in_place_pair;
};

// Inputs and outputs are numbered separately, each from 0.
struct PluginAudioPorts {
    uint32_t (*count)(const Plugin* plugin, bool is_input);
    bool (*get)(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info);
};

// --- Extension: parameters -----------------------------------------------

constexpr const char kExtParams[] = "clap.params";

// Bits 6 to 14 have no name here, and kParamRequiresProcess goes on at bit 15; the values are
// fixed by the interface and must not be closed up.
enum ParamFlags : uint32_t {
    kParamIsStepped = 1u << 0,
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,
};

struct ParamInfo {
    // The permanent name of the parameter in events and saved automation. get_info alone takes an
    // index; the other calls that concern one parameter take this id.
    Id id;
    uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double min_value;
    double max_value;
    double default_value;
};

struct PluginParams {
    uint32_t (*count)(const Plugin* plugin);
    bool (*get_info)(const Plugin* plugin, uint32_t param_index, ParamInfo* param_info);
    bool (*get_value)(const Plugin* plugin, Id param_id, double* out_value);
    bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events while process is not running, using the same two kinds of list as
    // Process.
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

enum ParamRescanFlags : uint32_t {
    kParamRescanValues = 1u << 0,
    kParamRescanText = 1u << 1,
    kParamRescanInfo = 1u << 2,
    kParamRescanAll = 1u << 3,
};

// The flags of rescan combine with "or": values and text together are 3.
struct HostParams {
    void (*rescan)(const Host* host, uint32_t flags);
    void (*clear)(const Host* host, Id param_id, uint32_t flags);
    void (*request_flush)(const Host* host);
};

// --- Extensions: state, latency, tail ------------------------------------

constexpr const char kExtState[] = "clap.state";

// The stream is meant for use within the call. Both directions must allow for short reads and
// writes, as described at the stream structures.
struct PluginState {
    bool (*save)(const Plugin* plugin, const OutputStream* stream);
    bool (*load)(const Plugin* plugin, const InputStream* stream);
};

struct HostState {
    void (*mark_dirty)(const Host* host);
};

constexpr const char kExtLatency[] = "clap.latency";

struct PluginLatency {
    uint32_t (*get)(const Plugin* plugin);
};

constexpr const char kExtTail[] = "clap.tail";

struct PluginTail {
    uint32_t (*get)(const Plugin* plugin);
};

// --- Presets ---------------------------------------------------------------

constexpr const char kExtPresetLoad[] = "clap.preset-load/2";
// An older name for the same PluginPresetLoad structure. A lookup that tries both ids also works
// with a partner that knows only the draft.
constexpr const char kExtPresetLoadCompat[] = "clap.preset-load.draft/2";

// For presets inside the plug-in file the location is null, and load_key alone picks the preset.
struct PluginPresetLoad {
    bool (*from_location)(const Plugin* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
};

struct HostPresetLoad {
    void (*on_error)(const Host* host, uint32_t location_kind, const char* location,
                     const char* load_key, int32_t os_error, const char* msg);
    void (*loaded)(const Host* host, uint32_t location_kind, const char* location,
                   const char* load_key);
};

constexpr const char kPresetDiscoveryFactoryId[] = "clap.preset-discovery-factory/2";
constexpr const char kPresetDiscoveryFactoryIdCompat[] = "clap.preset-discovery-factory/draft-2";

enum PresetLocationKind : uint32_t {
    kPresetLocationFile = 0,
    kPresetLocationPlugin = 1,  // presets inside the plug-in file; the location is null
};

enum PresetFlags : uint32_t {
    kPresetIsFactoryContent = 1u << 0,
    kPresetIsUserContent = 1u << 1,
    kPresetIsDemoContent = 1u << 2,
    kPresetIsFavorite = 1u << 3,
};

struct UniversalPluginId {
    const char* abi;  // "clap" for a CLAP plug-in
    const char* id;
};

// begin_preset opens a preset and the calls after it describe that one until the next
// begin_preset. Its load_key is what a host later hands to from_location.
struct PresetMetadataReceiver {
    void* receiver_data;
    void (*on_error)(const PresetMetadataReceiver* receiver, int32_t os_error,
                     const char* error_message);
    bool (*begin_preset)(const PresetMetadataReceiver* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const PresetMetadataReceiver* receiver,
                          const UniversalPluginId* plugin_id);
    void (*set_soundpack_id)(const PresetMetadataReceiver* receiver, const char* soundpack_id);
    void (*set_flags)(const PresetMetadataReceiver* receiver, uint32_t flags);
    void (*add_creator)(const PresetMetadataReceiver* receiver, const char* creator);
    void (*set_description)(const PresetMetadataReceiver* receiver, const char* description);
    void (*set_timestamps)(const PresetMetadataReceiver* receiver, uint64_t creation_time,
                           uint64_t modification_time);
    void (*add_feature)(const PresetMetadataReceiver* receiver, const char* feature);
    void (*add_extra_info)(const PresetMetadataReceiver* receiver, const char* key,
                           const char* value);
};

struct PresetFiletype {
    const char* name;
    const char* description;
    const char* file_extension;
};

struct PresetLocation {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
};

// Left incomplete: only pointers to it pass through declare_soundpack, so its layout is not
// needed.
struct PresetSoundpack;

struct PresetProviderDescriptor {
    Version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

// init is where the provider declares its locations to the indexer it was created with;
// get_metadata is then called for a location and reports through the receiver.
struct PresetProvider {
    const PresetProviderDescriptor* desc;
    void* provider_data;
    bool (*init)(const PresetProvider* provider);
    void (*destroy)(const PresetProvider* provider);
    bool (*get_metadata)(const PresetProvider* provider, uint32_t location_kind,
                         const char* location, const PresetMetadataReceiver* metadata_receiver);
    const void* (*get_extension)(const PresetProvider* provider, const char* extension_id);
};

struct PresetIndexer {
    Version clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype)(const PresetIndexer* indexer, const PresetFiletype* filetype);
    bool (*declare_location)(const PresetIndexer* indexer, const PresetLocation* location);
    bool (*declare_soundpack)(const PresetIndexer* indexer, const PresetSoundpack* soundpack);
    const void* (*get_extension)(const PresetIndexer* indexer, const char* extension_id);
};

struct PresetDiscoveryFactory {
    uint32_t (*count)(const PresetDiscoveryFactory* factory);
    const PresetProviderDescriptor* (*get_descriptor)(const PresetDiscoveryFactory* factory,
                                                      uint32_t index);
    const PresetProvider* (*create)(const PresetDiscoveryFactory* factory,
                                    const PresetIndexer* indexer, const char* provider_id);
};

// --- Window and the host's main-thread services -----------------------------

constexpr const char kExtGui[] = "clap.gui";
constexpr const char kWindowApiX11[] = "x11";

// The text in api tells which member of the union holds: for "x11" it is x11, whose type matches
// the window ids of Xlib.
struct Window {
    const char* api;
    union {
        unsigned long x11;
        void* ptr;
    };
};

// The two aspect numbers count only while preserve_aspect_ratio is set.
struct GuiResizeHints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// create comes before the calls that need a window and destroy ends them. An embedded window goes
// on with set_parent, a floating one with set_transient.
struct PluginGui {
    bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const Plugin* plugin);
    bool (*set_scale)(const Plugin* plugin, double scale);
    bool (*get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const Plugin* plugin);
    bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
    // Width and height go in as a wish and come out as the nearest size the plug-in can take.
    bool (*adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const Plugin* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const Plugin* plugin, const Window* window);
    bool (*set_transient)(const Plugin* plugin, const Window* window);
    void (*suggest_title)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};

struct HostGui {
    void (*resize_hints_changed)(const Host* host);
    bool (*request_resize)(const Host* host, uint32_t width, uint32_t height);
    bool (*request_show)(const Host* host);
    bool (*request_hide)(const Host* host);
    void (*closed)(const Host* host, bool was_destroyed);
};

constexpr const char kExtTimerSupport[] = "clap.timer-support";

// One callback serves all timers of a plug-in; the id that register_timer wrote tells them apart.
struct PluginTimerSupport {
    void (*on_timer)(const Plugin* plugin, Id timer_id);
};

struct HostTimerSupport {
    bool (*register_timer)(const Host* host, uint32_t period_ms, Id* timer_id);
    bool (*unregister_timer)(const Host* host, Id timer_id);
};

constexpr const char kExtPosixFdSupport[] = "clap.posix-fd-support";

// The same bits are used to ask in register_fd and to report in on_fd, where several may be set at
// once.
enum PosixFdFlags : uint32_t {
    kPosixFdRead = 1u << 0,
    kPosixFdWrite = 1u << 1,
    kPosixFdError = 1u << 2,
};

struct PluginPosixFdSupport {
    void (*on_fd)(const Plugin* plugin, int fd, uint32_t flags);
};

struct HostPosixFdSupport {
    bool (*register_fd)(const Host* host, int fd, uint32_t flags);
    bool (*modify_fd)(const Host* host, int fd, uint32_t flags);
    bool (*unregister_fd)(const Host* host, int fd);
};

}  // extern "C"

// Layouts other builds rely on, checked where a slip would show.
static_assert(sizeof(EventHeader) == 16, "event header layout");
// With 8-byte pointers the header ends at 16 and param_id at 20, the cookie takes 24 to 32, and
// the note members end at 42; the double is then aligned up to 48.
static_assert(offsetof(EventParamValue, value) == (sizeof(void*) == 8 ? 48 : 40),
              "parameter value event layout");
// Two pointers and two 32-bit counts come first: 8 + 8 + 4 + 4 is 24, or 16 with 4-byte pointers.
static_assert(offsetof(AudioBuffer, constant_mask) == (sizeof(void*) == 8 ? 24 : 16),
              "audio buffer layout");

}  // namespace clap
