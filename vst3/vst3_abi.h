// The VST 3 binary interface as the project uses it, written from the
// published interface: identifiers in their non-COM (Linux) byte order,
// virtual method order, structure layouts and result codes.
//
// Every interface is an abstract class with no data and no virtual
// destructor, so the Itanium C++ ABI lays out its table of functions exactly
// as a host built against the interface expects: the three FUnknown entries
// first, then each derived interface's methods in declaration order.
// Structures use natural alignment, which on every target we build equals
// the interface's 8-byte packing; the static_asserts at the end pin that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using TUID = char[16];
using FIDString = const char*;
using String128 = char16[128];
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using UnitID = int32_t;
using ProgramListID = int32_t;

// Result codes on platforms without COM.
enum : tresult {
    // Compare results with a named code, not as booleans: success is 0 and kResultFalse is 1, so
    // `if (result)` would read backwards. kResultOk and kResultTrue are the same value and cannot
    // be told apart.
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// An interface identifier from its four published 32-bit words; on Linux
// each word is stored most significant byte first.
struct Uid {
    // A bare byte array has alignment 1 and no padding, so it can be compared or copied as 16 raw
    // bytes.
    char bytes[16];
};
constexpr Uid makeUid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t words[4] = {a, b, c, d};
    Uid uid{};
    for (int w = 0; w < 4; ++w) {
        for (int k = 0; k < 4; ++k) {
            // Shifts of 24, 16, 8 and 0 take a word's bytes from the top down: 0xC0000000 as the
            // third word puts C0 in bytes[8] and zeros in bytes[9] to bytes[11]. The cast may make
            // a char negative, but its bits stay the same, which is what a bytewise comparison
            // needs.
            uid.bytes[w * 4 + k] = static_cast<char>((words[w] >> (24 - 8 * k)) & 0xFF);
        }
    }
    return uid;
}
// Whether the 16 bytes at `iid` are `uid`; a null `iid` matches nothing.
bool sameUid(const void* iid, const Uid& uid);

// These values are part of the binary contract: a host asks for an interface by these exact bytes,
// so a single wrong digit makes the query fail at run time with no compile error. FUnknown's words
// are those of COM's IUnknown.
constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
constexpr Uid kIPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
constexpr Uid kIPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Uid kIPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Uid kIPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
constexpr Uid kIComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
constexpr Uid kIAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
constexpr Uid kIEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
constexpr Uid kIBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
constexpr Uid kIParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
constexpr Uid kIParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
constexpr Uid kIComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
constexpr Uid kIUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Uid kIHostApplicationIid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
constexpr Uid kIProcessContextRequirementsIid =
    makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

// Root of every interface here, giving each table the same first three entries. A successful
// queryInterface hands out a counted reference, which the caller gives back with release. `iid`
// has an array type but arrives as a plain pointer, so the compiler checks neither its length nor
// its alignment.
class FUnknown {
public:
    virtual tresult queryInterface(const TUID iid, void** object) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
};

// Counts are signed 32-bit, so a larger transfer has to be split into several calls. The number of
// bytes moved comes back through the last argument, apart from the result code, and may be less
// than was asked.
class IBStream : public FUnknown {
public:
    enum : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* pos) = 0;
};

// What a host hands the factory and its components as their context.
class IHostApplication : public FUnknown {
public:
    // A String128 parameter is really a pointer; the callee must stay within 128 units, terminator
    // included.
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** object) = 0;
};

// Brackets an object's working life: initialize comes before other use and terminate before the
// last release. Its two methods take the fourth and fifth table entries in both the component and
// the controller.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

// --- Factory ---------------------------------------------------------------

struct PFactoryInfo {
    enum : int32_t { kUnicode = 1 << 4 };
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// The largest int32_t, given as a class's `cardinality` to say that any number of instances may
// exist.
constexpr int32_t kManyInstances = 0x7FFFFFFF;

// Begins with the same four fields as PClassInfo2, but PClassInfoW differs from `name` on, so the
// records are not interchangeable.
struct PClassInfo {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only the texts meant for display are UTF-16; `category` and `subCategories` stay 8-bit. A
// 64-unit field takes 128 bytes here, against 64 in PClassInfo2.
struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

// The later factory versions extend this one by single inheritance, so their new methods follow
// its seven entries and one object can answer for all three identifiers. Inserting or reordering a
// method would make existing hosts call the wrong function.
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** object) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    // Ninth entry of the table: three from FUnknown, four from IPluginFactory and one from
    // IPluginFactory2 come before it.
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

// --- Component -------------------------------------------------------------

enum MediaTypes : int32_t { kAudio = 0, kEvent = 1 };
// Enumerators of these unscoped enums land directly in namespace vst3, so their names must differ
// across all of them. Structures and methods carry the values as plain int32_t, which fixes their
// width.
enum BusDirections : int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : int32_t { kMain = 0, kAux = 1 };
enum IoModes : int32_t { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

// Describes one bus. Buses are numbered from 0 separately for each pair of media type and
// direction, so an index means nothing without both.
struct BusInfo {
    enum : uint32_t { kDefaultActive = 1 };
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};

// The processing half of a plug-in, whose state travels through a host's stream. Buses are
// switched one by one with activateBus, while setActive switches the component as a whole.
class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(int32_t mode) = 0;
    virtual int32_t getBusCount(int32_t type, int32_t dir) = 0;
    virtual tresult getBusInfo(int32_t type, int32_t dir, int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(int32_t type, int32_t dir, int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

// --- Audio processor -------------------------------------------------------

constexpr SpeakerArrangement kSpeakerL = 1 << 0;
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr uint32_t kNoTail = 0;
// The largest uint32_t is reserved for a tail that never ends, so it must not be read as a sample
// count.
constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;

// Handed over before activation, so that buffers can be sized for `maxSamplesPerBlock` ahead of
// the first process call.
struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

// One bus's channels for one block. Bit n of `silenceFlags` marks channel n as silent. The union
// does not record which member is valid: the block's `symbolicSampleSize` decides, and
// `numChannels` gives the length of the pointer array.
struct AudioBusBuffers {
    int32_t numChannels;
    uint64_t silenceFlags;
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

// The changes of one parameter within one block, as points of sample offset and normalized value.
// Offsets count from the start of the block, and addPoint returns the new point's position through
// `index`.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
};

// Holds one queue for each changed parameter. The index given to getParameterData is a position in
// this list, not a parameter id; the id comes from the queue itself.
class IParameterChanges : public FUnknown {
public:
    virtual int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;
};

class IEventList;       // never read: the plug-in takes no events
struct ProcessContext;  // never read: the signal path needs no transport

// Everything one process call works on. `inputs` and `outputs` point to arrays of `numInputs` and
// `numOutputs` buses, whose channels each hold `numSamples` samples.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// The host's usual order is setupProcessing, then IComponent::setActive, then setProcessing, then
// repeated process calls. Work that allocates belongs in the early steps, because process runs on
// the audio thread.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                       SpeakerArrangement* outputs, int32_t numOuts) = 0;
    virtual tresult getBusArrangement(int32_t dir, int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32_t getTailSamples() = 0;
};

// Tells the host which parts of ProcessContext to fill in; an answer of 0 asks for none.
class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32_t getProcessContextRequirements() = 0;
};

// --- Edit controller -------------------------------------------------------

struct ParameterInfo {
    // Bits that combine in `flags`: an automatable bypass switch has kCanAutomate | kIsBypass =
    // 0x10001.
    enum : int32_t {
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps, not values: 0 is continuous, 1 a switch, and 3 gives four values at normalized
    // 0, 1/3, 2/3 and 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

// Several changes can go into one restartComponent call: new values and a new latency together are
// 4 | 8 = 12.
enum RestartFlags : int32_t {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

// Implemented by the host and called by the controller. One user gesture is a beginEdit, any
// number of performEdit calls and an endEdit for the same id, which lets the host record it as a
// unit.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32_t flags) = 0;
};

// A declaration is enough for the pointer createView returns, so code without an editor needs no
// view header.
class IPlugView;

// The parameter and editor half. setComponentState receives the component's saved state so the
// controller can match its values, whereas setState and getState carry the controller's own data.
// Values cross this interface normalized to 0..1 unless a name says plain.
class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, char16* string,
                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

// --- Units and program lists -----------------------------------------------

constexpr UnitID kRootUnitId = 0;
// Valid ids start at 0, which is the root unit, so -1 is free to mean none.
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

// Presents units as a tree linked by `parentUnitId`, with program lists attached through
// `programListId`. Info calls take positions from 0 up to the count, while the program calls take
// a list id.
class IUnitInfo : public FUnknown {
public:
    virtual int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32_t programIndex,
                                   const char* attributeId, String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32_t programIndex,
                                        int16_t midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(int32_t type, int32_t dir, int32_t busIndex, int32_t channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                       IBStream* data) = 0;
};

// The module's entry points.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

// Layout checks: a host reads these at fixed offsets.
constexpr bool kPointers64 = sizeof(void*) == 8;
// 64 + 256 + 128 + 4 bytes, with no padding.
static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo size");
static_assert(sizeof(PClassInfo) == 116, "PClassInfo size");
static_assert(sizeof(PClassInfo2) == 440, "PClassInfo2 size");
static_assert(offsetof(PClassInfoW, subCategories) == 184, "PClassInfoW layout");
// 184 + 128 + 3 * 128; the three UTF-16 texts end the record.
static_assert(sizeof(PClassInfoW) == 696, "PClassInfoW size");
static_assert(sizeof(BusInfo) == 276, "BusInfo size");
// Three int32_t take 12 bytes, and 4 of padding bring the double to offset 16. A target that
// aligns double to 4 would give 20 and stop the build here.
static_assert(sizeof(ProcessSetup) == 24, "ProcessSetup size");
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8, "AudioBusBuffers layout");
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16, "AudioBusBuffers layout");
static_assert(sizeof(AudioBusBuffers) == 24, "AudioBusBuffers size");
static_assert(offsetof(ProcessData, inputs) == 24 - (kPointers64 ? 0 : 4), "ProcessData layout");
// Five int32_t take 20 bytes. With 8-byte pointers, 4 of padding and seven pointers make 24 + 56 =
// 80; with 4-byte pointers it is 20 + 28 = 48.
static_assert(sizeof(ProcessData) == (kPointers64 ? 80 : 48), "ProcessData size");
static_assert(offsetof(ParameterInfo, stepCount) == 772, "ParameterInfo layout");
// The id and three 256-byte texts end at 772, and `stepCount` fills the 4 bytes up to 776, a
// multiple of 8, so the double needs no padding.
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776, "ParameterInfo layout");
static_assert(sizeof(ParameterInfo) == 792, "ParameterInfo size");
static_assert(sizeof(UnitInfo) == 268, "UnitInfo size");
static_assert(sizeof(ProgramListInfo) == 264, "ProgramListInfo size");

}  // namespace vst3
