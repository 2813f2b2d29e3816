// The dispatcher: the host's one entry for names, texts, programs,
// capabilities, state, sample rate, block size, processing on/off and MIDI.
// It translates opcodes into reads and calls on zor::Plugin and fills the
// host's buffers; anything it does not handle is answered with 0.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/request_guard.h"
#include "vst2/effect_binding.h"
#include "vst2/effect_callbacks.h"

namespace zor {
namespace {

// Answer to effGetVstVersion; hosts read 2400 as interface version 2.4.
constexpr intptr_t kVstVersion = 2400;
// copyBounded adds the zero after these, so up to 32 bytes are written for such a text.
constexpr size_t kParamTextChars = 31;  // names, units, display texts
// This limit and the next are one less than the 64-byte label and 8-byte shortLabel fields of
// VstParameterProperties, which leaves room for the terminator.
constexpr size_t kPropertiesLabelChars = 63;
constexpr size_t kPropertiesShortLabelChars = 7;
// createEffect reports at least one program even when the plug-in has none, so the host may ask
// for the name of program 0 and needs something to show.
constexpr const char* kDefaultProgramName = "Default";

// The one way texts reach host buffers: at most maxChars characters up to
// the source's terminator, then a zero byte. The host's buffer must hold
// maxChars + 1 bytes.
void copyBounded(char* destination, const char* source, size_t maxChars) {
    // count ends as the position of the terminator. A null source leaves it at 0, giving an empty
    // text; with maxChars 7, "Resonance" becomes "Resonan" and the zero lands at index 7.
    size_t count = 0;
    if (source != nullptr) {
        while (count < maxChars && source[count] != '\0') {
            destination[count] = source[count];
            ++count;
        }
    }
    destination[count] = '\0';
}

// Guards parameterAt: host indices are signed and arrive unchecked, so callers test them here
// first.
bool validParameter(const Plugin& plugin, int32_t index) {
    return index >= 0 && index < plugin.numParameters();
}

// The index must have passed validParameter. The cast would turn -1 into a huge unsigned position.
const ParameterInfo& parameterAt(const Plugin& plugin, int32_t index) {
    return plugin.parameters[static_cast<size_t>(index)];
}

// Truncation toward zero that cannot overflow: a descriptor bound outside
// the 32-bit range (or a NaN) must not become undefined behaviour here.
int32_t truncateToInt(float value) {
    // A NaN fails both range comparisons below and would reach the cast, so it has to be caught
    // first.
    if (std::isnan(value)) return 0;
    // As a float this constant rounds up to 2147483648, the first value that does not fit. The
    // largest float below it, 2147483520, converts without overflow.
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Derives the byte count of a MIDI message from its status byte. The system statuses from 0xF0 up
// are settled first, then the two-byte channel messages. So 0x90 gives 3, 0xC5 gives 2 and 0xF8
// gives 1.
uint8_t midiLength(uint8_t status) {
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status == 0xF2) return 3;
    if (status >= 0xF0) return 1;
    // Program change (0xC0 to 0xCF) and channel pressure (0xD0 to 0xDF) carry a single data byte.
    if (status >= 0xC0 && status <= 0xDF) return 2;
    return 3;
}

// Appends the host's MIDI events to plugin.midiIn behind those already queued; midiInCount is not
// reset here, so consecutive lists add up. The answer is 1 even for a null list or when events
// were dropped.
intptr_t receiveEvents(Plugin& plugin, const vst2::VstEvents* list) {
    if (list == nullptr) return 1;
    // The list is longer than its declared two slots; walk it through a
    // plain pointer.
    vst2::VstEvent* const* events = list->events;
    for (int32_t i = 0; i < list->numEvents; ++i) {
        const vst2::VstEvent* event = events[i];
        // The type has to be checked before the cast below, because other kinds such as SysEx use
        // a different layout behind the common header.
        if (event == nullptr || event->type != vst2::kVstMidiType) continue;
        // A full queue keeps what it has and drops the rest of the list.
        if (plugin.midiInCount >= kMaxMidiEvents) break;
        const auto* midi = reinterpret_cast<const vst2::VstMidiEvent*>(event);
        MidiEvent& queued = plugin.midiIn[plugin.midiInCount++];
        // A negative frame offset is moved to the start of the block.
        queued.offset = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        // midiData is plain char, which may be signed; the cast restores the byte value, so a
        // stored -112 becomes 0x90 again.
        for (int b = 0; b < 3; ++b) queued.data[b] = static_cast<uint8_t>(midi->midiData[b]);
        queued.length = midiLength(queued.data[0]);
    }
    return 1;
}

// Describes one input or output pin. Indices count from 0 but labels from 1, so index 0 with the
// word "In" yields "In 1" and the short form "In1".
intptr_t pinProperties(int32_t index, void* ptr, int32_t pinCount, const char* word) {
    if (index < 0 || ptr == nullptr || index >= pinCount) return 0;
    auto* pin = static_cast<vst2::VstPinProperties*>(ptr);
    *pin = vst2::VstPinProperties{};
    std::snprintf(pin->label, sizeof pin->label, "%s %d", word, index + 1);
    // The short label is cut to its 8-byte field on purpose.
    char shortLabel[32];
    // Formatted in a roomier buffer first, then cut: "Out10000" has eight characters and is stored
    // as "Out1000" plus the zero.
    std::snprintf(shortLabel, sizeof shortLabel, "%s%d", word, index + 1);
    copyBounded(pin->shortLabel, shortLabel, sizeof pin->shortLabel - 1);
    pin->flags = vst2::kVstPinIsActive;
    // Pins pair up as 0 and 1, 2 and 3, and the flag goes on the first of a complete pair. With
    // three pins, index 0 is marked stereo, while index 2 has no partner and stays unmarked.
    if (index % 2 == 0 && index + 1 < pinCount) pin->flags |= vst2::kVstPinIsStereo;
    return 1;
}

// Fills the host's structure from the parameter's description. The structure is cleared first, so
// fields that a kind does not set read as 0.
intptr_t parameterProperties(const Plugin& plugin, int32_t index, void* ptr) {
    if (ptr == nullptr || !validParameter(plugin, index)) return 0;
    const ParameterInfo& info = parameterAt(plugin, index);
    auto* properties = static_cast<vst2::VstParameterProperties*>(ptr);
    *properties = vst2::VstParameterProperties{};
    copyBounded(properties->label, info.name.c_str(), kPropertiesLabelChars);
    copyBounded(properties->shortLabel, info.name.c_str(), kPropertiesShortLabelChars);
    switch (info.kind) {
        case ParameterKind::Integer:
        case ParameterKind::Choice:
            properties->flags =
                vst2::kVstParameterUsesIntegerMinMax | vst2::kVstParameterUsesIntStep;
            // The bounds lose their fraction: a range of 0.0 to 3.7 is reported as 0 to 3.
            properties->minInteger = truncateToInt(info.minValue);
            properties->maxInteger = truncateToInt(info.maxValue);
            properties->stepInteger = 1;
            properties->largeStepInteger = 1;
            break;
        case ParameterKind::Toggle:
            properties->flags = vst2::kVstParameterIsSwitch;
            break;
        // A continuous parameter claims no integer range, step or switch, so its flags stay 0 and
        // the host gets just the labels.
        case ParameterKind::Continuous:
            break;
    }
    return 1;
}

// Answers follow the interface's three states: 1 for yes, -1 for a definite no, 0 for a capability
// string not known here.
intptr_t canDo(const Plugin& plugin, const char* text) {
    if (text == nullptr) return 0;
    const bool midiIn = plugin.isSynth || plugin.receivesMidi;
    if (std::strcmp(text, "receiveVstEvents") == 0 ||
        std::strcmp(text, "receiveVstMidiEvent") == 0) {
        return midiIn ? 1 : -1;
    }
    if (std::strcmp(text, "sendVstEvents") == 0 || std::strcmp(text, "sendVstMidiEvent") == 0) {
        return plugin.sendsMidi ? 1 : -1;
    }
    // EffectBinding::readTransport is what consumes the time information.
    if (std::strcmp(text, "receiveVstTimeInfo") == 0) return 1;
    if (std::strcmp(text, "bypass") == 0 || std::strcmp(text, "offline") == 0) return -1;
    return 0;
}

void mainsOn(Plugin& plugin) {
    plugin.activate();
}

// Frees the instance in dependency order. The binding is looked up first because the link to it
// lives in the plug-in, and it outlives the plug-in so that hostLink does not dangle during the
// plug-in's destruction.
void closeEffect(vst2::AEffect* effect, Plugin* plugin) {
    effect->object = nullptr;
    EffectBinding* binding = bindingOf(*plugin);
    delete plugin;
    delete binding;
    delete effect;
}

// Maps one opcode to its action. The meaning of index, value, ptr and opt depends on the opcode,
// and the result is handed back to the host by effectDispatcher.
intptr_t dispatch(vst2::AEffect* effect, Plugin& plugin, int32_t opcode, int32_t index,
                  intptr_t value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case vst2::effClose:
            // From here on both effect and plugin refer to freed objects, so this case must return
            // without touching them.
            closeEffect(effect, &plugin);
            return 0;
        case vst2::effSetProgram:
            // Ignores an index outside the program list itself.
            if (value >= INT32_MIN && value <= INT32_MAX) {
                // The range check comes before the narrowing, since a 64-bit value of 4294967296
                // would otherwise be cut to 0 and select the first program.
                plugin.setProgram(static_cast<int32_t>(value));
            }
            return 0;
        case vst2::effGetProgram:
            return plugin.currentProgram;
        case vst2::effGetProgramName:
            if (text != nullptr) {
                const int32_t current = plugin.currentProgram;
                if (plugin.numPrograms() == 0) {
                    copyBounded(text, kDefaultProgramName, vst2::kVstMaxProgNameLen);
                } else if (current >= 0 && current < plugin.numPrograms()) {
                    copyBounded(text, plugin.programs[static_cast<size_t>(current)].name.c_str(),
                                vst2::kVstMaxProgNameLen);
                } else {
                    copyBounded(text, "", vst2::kVstMaxProgNameLen);
                }
            }
            return 0;
        case vst2::effGetParamLabel:
            if (text != nullptr && validParameter(plugin, index)) {
                copyBounded(text, parameterAt(plugin, index).unit.c_str(), kParamTextChars);
            }
            return 0;
        case vst2::effGetParamDisplay:
            if (validParameter(plugin, index)) {
                // The local string keeps the characters alive until copyBounded has taken them.
                const std::string display = plugin.parameterText(index);
                if (text != nullptr) copyBounded(text, display.c_str(), kParamTextChars);
            }
            return 0;
        case vst2::effGetParamName:
            if (text != nullptr && validParameter(plugin, index)) {
                copyBounded(text, parameterAt(plugin, index).name.c_str(), kParamTextChars);
            }
            return 0;
        case vst2::effSetSampleRate:
            // The rate travels in opt, the one floating-point argument.
            plugin.setSampleRate(static_cast<double>(opt));
            return 0;
        case vst2::effSetBlockSize:
            plugin.setBlockSize(static_cast<int32_t>(value));
            return 0;
        case vst2::effMainsChanged:
            // Switching on activates the plug-in; a value of 0 has no effect here.
            if (value != 0) mainsOn(plugin);
            return 0;
        case vst2::effGetChunk: {
            if (ptr == nullptr) return 0;
            // Bank and program requests get the same chunk.
            const std::vector<uint8_t>& state = plugin.saveState();
            *static_cast<void**>(ptr) = const_cast<uint8_t*>(state.data());
            // The host receives the address of the state bytes through ptr, not a copy, and their
            // count as the result.
            return static_cast<intptr_t>(state.size());
        }
        case vst2::effSetChunk:
            // A negative size would become an enormous size_t in the cast below.
            if (ptr == nullptr || value < 0) return 0;
            return plugin.loadState(ptr, static_cast<size_t>(value)) ? 1 : 0;
        case vst2::effProcessEvents:
            return receiveEvents(plugin, static_cast<const vst2::VstEvents*>(ptr));
        case vst2::effCanBeAutomated:
            if (!validParameter(plugin, index)) return 0;
            return parameterAt(plugin, index).automatable ? 1 : 0;
        case vst2::effString2Parameter:
            return plugin.setParameterText(index, text) ? 1 : 0;
        case vst2::effGetProgramNameIndexed:
            // Matches the single program that createEffect reports for an empty list: index 0
            // exists under the default name, other indices do not.
            if (plugin.numPrograms() == 0) {
                if (index != 0) return 0;
                if (text != nullptr)
                    copyBounded(text, kDefaultProgramName, vst2::kVstMaxProgNameLen);
                return 1;
            }
            if (index < 0 || index >= plugin.numPrograms()) return 0;
            if (text != nullptr) {
                copyBounded(text, plugin.programs[static_cast<size_t>(index)].name.c_str(),
                            vst2::kVstMaxProgNameLen);
            }
            return 1;
        case vst2::effGetInputProperties:
            return pinProperties(index, ptr, plugin.numInputs, "In");
        case vst2::effGetOutputProperties:
            return pinProperties(index, ptr, plugin.numOutputs, "Out");
        case vst2::effGetPlugCategory:
            return plugin.isSynth ? vst2::kPlugCategSynth : vst2::kPlugCategEffect;
        case vst2::effGetEffectName:
            if (text != nullptr) copyBounded(text, plugin.effectName, vst2::kVstMaxEffectNameLen);
            return 1;
        case vst2::effGetVendorString:
            if (text != nullptr) copyBounded(text, plugin.vendorName, vst2::kVstMaxVendorStrLen);
            return 1;
        case vst2::effGetProductString:
            if (text != nullptr) copyBounded(text, plugin.effectName, vst2::kVstMaxProductStrLen);
            return 1;
        case vst2::effGetVendorVersion:
            return plugin.effectVersion;
        case vst2::effCanDo:
            return canDo(plugin, text);
        case vst2::effGetTailSize:
            return plugin.tailSize;
        case vst2::effGetParameterProperties:
            return parameterProperties(plugin, index, ptr);
        case vst2::effGetVstVersion:
            return kVstVersion;
        case vst2::effSetProcessPrecision:
            // Double precision is declined, in line with the null processDoubleReplacing in the
            // descriptor.
            return value == vst2::kVstProcessPrecision32 ? 1 : 0;
        case vst2::effGetNumMidiInputChannels:
            // Uses the same condition as canDo, so the channel count and the receive capabilities
            // agree.
            return plugin.isSynth || plugin.receivesMidi ? 16 : 0;
        case vst2::effGetNumMidiOutputChannels:
            return plugin.sendsMidi ? 16 : 0;
        default:
            // effOpen, program name edits, editor, bypass, speaker
            // arrangements, start/stop and every unknown opcode.
            return 0;
    }
}

}  // namespace

// Finds the instance, runs the opcode through dispatch under a RequestGuard and checks the guard
// before passing on the result.
intptr_t effectDispatcher(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                          void* ptr, float opt) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    // Set up before dispatch so that it spans the whole request; failed() is read once the request
    // is done.
    RequestGuard guard(*plugin);
    const intptr_t result = dispatch(effect, *plugin, opcode, index, value, ptr, opt);
    // effClose has deleted the plug-in; nothing is left to refuse.
    if (opcode != vst2::effClose && guard.failed()) {
        // Out of memory while building a text or a chunk: the interface has
        // no error code, so the request is answered with 0 as if unknown.
        if (opcode == vst2::effGetChunk && ptr != nullptr) *static_cast<void**>(ptr) = nullptr;
        return 0;
    }
    return result;
}

}  // namespace zor
