// The VST 2.4 binary interface, as far as this framework speaks it.
//
// Written from the published 2.4 calling conventions and structure layouts:
// natural alignment (which is what the interface's 8-byte packing gives on
// every target we build for), pointer-sized integers where the interface
// uses them, and the numeric opcode and flag values hosts send. Only the
// declarations the framework, the test host and the tools use are here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst2 {

// Declared ahead because the function types below take AEffect pointers while the structure itself
// stores those function types.
struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

// Signature of the module entry point ("VSTPluginMain", or "main" in old modules).
using EntryProc = AEffect* (*)(HostCallback host);

// Packs four characters with the first in the highest byte, so 'V', 's', 't', 'P' gives
// 0x56737450. Going through uint8_t keeps a negative char from filling the upper bytes with ones,
// and shifting as uint32_t avoids signed overflow.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Hosts look for this value in the first field to recognise a returned pointer as an effect.
constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

// The descriptor shared with the host, created by createEffect and freed on effClose. The order
// and width of the fields are the binary contract, so none may be inserted, removed or resized.
// createEffect starts from a zero-filled object, and fields it does not assign stay 0.
struct AEffect {
    int32_t magic;
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating process, deprecated in 2.4
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    // Pointer-sized, unlike the integers around them, so everything behind these two fields shifts
    // between 32-bit and 64-bit builds.
    intptr_t resvd1;
    intptr_t resvd2;
    // Latency in samples, which hosts use for delay compensation.
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // Belongs to the plug-in side: createEffect stores the Plugin here, and the callbacks get back
    // to it through pluginOf.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // The replacing callback overwrites the output buffers. It is the processing entry
    // createEffect fills; the accumulating and double-precision ones are null.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Tail padding that fixes the total size at 192 bytes with 64-bit pointers and 144 with 32-bit
    // ones.
    char future[56];
};

// AEffect::flags
enum : int32_t {
    effFlagsHasEditor = 1 << 0,
    // Announces processReplacing; createEffect sets it for every effect.
    effFlagsCanReplacing = 1 << 4,
    // Tells the host to save and restore state as opaque data through effGetChunk and effSetChunk,
    // not parameter by parameter.
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    // Goes together with a non-null processDoubleReplacing; createEffect provides neither.
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host to plug-in).
enum : int32_t {
    // These numbers are what hosts send, so they must not be renumbered, and the gaps are part of
    // the numbering. The list is not strictly ascending: 67 and 68 stand after 72.
    effOpen = 0,
    // Ends the life of the descriptor; the host must not use the pointer afterwards.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    // The rate is passed in opt, whereas effSetBlockSize below passes its size in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    // Here ptr is the address of a pointer that receives the data, and the result is the size in
    // bytes.
    effGetChunk = 23,
    // Here ptr is the data itself and value its size in bytes.
    effSetChunk = 24,
    // ptr refers to a VstEvents list, which applies to the block processed next.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effGetCurrentMidiProgram = 63,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Host callback opcodes (plug-in to host).
enum : int32_t {
    // Sent by the plug-in with the parameter number in index and the normalized value in opt.
    audioMasterAutomate = 0,
    // createEffect makes this call with a null effect, because no descriptor exists yet at that
    // point.
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // value holds the wanted validity flags of VstTimeInfo; the result is a pointer to the
    // structure, or 0.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
};

// Text lengths, excluding the terminating zero.
enum : int32_t {
    // With the terminator a program name takes up to 25 bytes in the host's buffer.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};

// Results of effGetPlugCategory.
enum : int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

// Carried in value by effSetProcessPrecision; the dispatcher accepts the 32-bit setting alone.
enum : int32_t {
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

// VstTimeInfo::flags
enum : int32_t {
    // Some bits describe the transport state, others say which fields of VstTimeInfo hold valid
    // data. The validity bits also serve as the request mask: position, tempo, bars, cycle and
    // time signature add up to 512 + 1024 + 2048 + 4096 + 8192 = 15872.
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Filled by the host and read by fillTransport. The eight doubles come first, taking 64 bytes, and
// six 32-bit integers follow, so there is no padding and the size is 88 on both pointer widths.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Musical positions, here and in the bar and cycle fields, count quarter notes.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    // Distance to the nearest MIDI clock, which runs at 24 per quarter note.
    int32_t samplesToNextClock;
    int32_t flags;
};

// VstEvent::type
enum : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The generic form of an event. Its four leading integers are shared with VstMidiEvent, so type
// can be read before it is known which structure the pointer really refers to.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// The MIDI form of an event: the common 16-byte header, then 8 bytes of note details, 4 of MIDI
// data and 4 single-byte fields, 32 bytes in total like VstEvent.
struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    // Position of the event in sample frames from the start of the block.
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Holds a short message of up to three bytes, status first; receiveEvents and sendMidi leave
    // the fourth alone.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Variable-length in practice: hosts allocate room for numEvents pointers.
struct VstEvents {
    // Gives the real number of pointers in events, which may exceed the two declared slots.
    // MidiOutList in EffectBinding repeats this layout with a larger array.
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];
};

// VstPinProperties::flags
enum : int32_t {
    kVstPinIsActive = 1 << 0,
    // Marks a pin as the first of a stereo pair.
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// Filled by the plug-in in memory the host supplies. Both labels include their terminator, so they
// hold 63 and 7 characters.
struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

// VstParameterProperties::flags
enum : int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

// Filled by the plug-in in host memory. The flags tell which groups of fields count: the integer
// bounds and steps matter when kVstParameterUsesIntegerMinMax and kVstParameterUsesIntStep are
// set.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// Layout checks. A host built against the interface reads these structures
// at fixed offsets, so any drift here is a silent ABI break.
constexpr bool kPointers64 = sizeof(void*) == 8;

// The layout checks distinguish two pointer widths, so a target with another one must not compile.
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "unsupported pointer size");

static_assert(offsetof(AEffect, magic) == 0, "AEffect layout");
// magic takes 4 bytes, but with 64-bit pointers 4 more of padding precede dispatcher.
static_assert(offsetof(AEffect, dispatcher) == (kPointers64 ? 8 : 4), "AEffect layout");
static_assert(offsetof(AEffect, process) == (kPointers64 ? 16 : 8), "AEffect layout");
static_assert(offsetof(AEffect, setParameter) == (kPointers64 ? 24 : 12), "AEffect layout");
static_assert(offsetof(AEffect, getParameter) == (kPointers64 ? 32 : 16), "AEffect layout");
// One padded integer and four pointers come before this: 5 * 8 = 40 bytes, or 5 * 4 = 20.
static_assert(offsetof(AEffect, numPrograms) == (kPointers64 ? 40 : 20), "AEffect layout");
static_assert(offsetof(AEffect, numParams) == (kPointers64 ? 44 : 24), "AEffect layout");
static_assert(offsetof(AEffect, numInputs) == (kPointers64 ? 48 : 28), "AEffect layout");
static_assert(offsetof(AEffect, numOutputs) == (kPointers64 ? 52 : 32), "AEffect layout");
static_assert(offsetof(AEffect, flags) == (kPointers64 ? 56 : 36), "AEffect layout");
// flags ends at byte 60 in a 64-bit build, so another 4 bytes of padding align this field to 64.
static_assert(offsetof(AEffect, resvd1) == (kPointers64 ? 64 : 40), "AEffect layout");
static_assert(offsetof(AEffect, resvd2) == (kPointers64 ? 72 : 44), "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == (kPointers64 ? 80 : 48), "AEffect layout");
static_assert(offsetof(AEffect, realQualities) == (kPointers64 ? 84 : 52), "AEffect layout");
static_assert(offsetof(AEffect, offQualities) == (kPointers64 ? 88 : 56), "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == (kPointers64 ? 92 : 60), "AEffect layout");
// ioRatio ends exactly at 96 in a 64-bit build, so object follows without padding.
static_assert(offsetof(AEffect, object) == (kPointers64 ? 96 : 64), "AEffect layout");
static_assert(offsetof(AEffect, user) == (kPointers64 ? 104 : 68), "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == (kPointers64 ? 112 : 72), "AEffect layout");
static_assert(offsetof(AEffect, version) == (kPointers64 ? 116 : 76), "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == (kPointers64 ? 120 : 80), "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == (kPointers64 ? 128 : 84),
              "AEffect layout");
static_assert(offsetof(AEffect, future) == (kPointers64 ? 136 : 88), "AEffect layout");
// 136 + 56 = 192 and 88 + 56 = 144.
static_assert(sizeof(AEffect) == (kPointers64 ? 192 : 144), "AEffect size");

// The structure contains no pointers or pointer-sized integers, so one set of offsets serves both
// widths.
static_assert(offsetof(VstTimeInfo, samplePos) == 0, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, sampleRate) == 8, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, ppqPos) == 24, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, tempo) == 32, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, barStartPos) == 40, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo layout");
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo size");

// Must equal the size of VstMidiEvent, checked below.
static_assert(sizeof(VstEvent) == 32, "VstEvent size");
static_assert(offsetof(VstMidiEvent, type) == 0, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, byteSize) == 4, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, flags) == 12, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, noteLength) == 16, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, noteOffset) == 20, "VstMidiEvent layout");
// 16 bytes of header plus noteLength and noteOffset put the MIDI bytes at 24.
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, detune) == 28, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, reserved1) == 30, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, reserved2) == 31, "VstMidiEvent layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent size");

static_assert(offsetof(VstEvents, numEvents) == 0, "VstEvents layout");
// A 64-bit build pads the 4-byte count so that the pointer-sized field starts at 8.
static_assert(offsetof(VstEvents, reserved) == (kPointers64 ? 8 : 4), "VstEvents layout");
static_assert(offsetof(VstEvents, events) == (kPointers64 ? 16 : 8), "VstEvents layout");
// Covers the two declared slots: 16 + 2 * 8 = 32, or 8 + 2 * 4 = 16. A longer list extends past
// this size.
static_assert(sizeof(VstEvents) == (kPointers64 ? 32 : 16), "VstEvents size");

static_assert(offsetof(VstPinProperties, label) == 0, "VstPinProperties layout");
static_assert(offsetof(VstPinProperties, flags) == 64, "VstPinProperties layout");
static_assert(offsetof(VstPinProperties, arrangementType) == 68, "VstPinProperties layout");
static_assert(offsetof(VstPinProperties, shortLabel) == 72, "VstPinProperties layout");
static_assert(offsetof(VstPinProperties, future) == 80, "VstPinProperties layout");
// 64 + 4 + 4 + 8 + 48 = 128, with no padding.
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties size");

static_assert(offsetof(VstParameterProperties, stepFloat) == 0, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, smallStepFloat) == 4,
              "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, largeStepFloat) == 8,
              "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, label) == 12, "VstParameterProperties layout");
// Three floats and the 64-byte label come first: 12 + 64 = 76.
static_assert(offsetof(VstParameterProperties, flags) == 76, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, minInteger) == 80, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, maxInteger) == 84, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, stepInteger) == 88, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92,
              "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, shortLabel) == 96, "VstParameterProperties layout");
// Four 16-bit fields fill bytes 104 to 111, which puts categoryLabel at 112 without a gap.
static_assert(offsetof(VstParameterProperties, displayIndex) == 104,
              "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, category) == 106, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, numParametersInCategory) == 108,
              "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, reserved) == 110, "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112,
              "VstParameterProperties layout");
static_assert(offsetof(VstParameterProperties, future) == 136, "VstParameterProperties layout");
// The last 16 bytes start at 136, giving 152.
static_assert(sizeof(VstParameterProperties) == 152, "VstParameterProperties size");

}  // namespace vst2
