// zor::Plugin, the format-neutral base class of a plug-in of the framework.
//
// It holds what every plug-in shares, whichever interface a host loads it
// through: identity and bus layout, the parameter and program registry with
// its value cells, the host's sample rate and block size, the deferred
// prepare/reset flags, the state chunk buffer, the MIDI queues and the
// processing driver. A concrete plug-in sets the identity fields and
// registers its parameters and programs in its constructor, and overrides
// the virtual operations it needs; processBlock is the one it must provide.
//
// It knows no plug-in interface. An adapter (vst2/, lv2/) owns the host's
// side of an instance and hands the core a HostLink, through which the
// core reports the plug-in's own parameter announcements, asks for the
// transport and passes MIDI on.
//
// Threads: host requests (dispatcher, setParameter/getParameter) come from
// the host's main thread or its audio thread; processAudio runs on the
// audio thread. Nothing locks. The value cells are relaxed atomic floats;
// resetPending is the only synchronising flag. sampleRate, blockSize and
// prepared are changed through setSampleRate and setBlockSize, which hosts
// call only while they are not processing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/host_link.h"
#include "framework/parameter_info.h"

namespace zor {

constexpr int32_t kMaxMidiEvents = 1024;

// A four-character identifier, first character in the most significant byte.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

struct MidiEvent {
    int32_t offset;   // sample offset inside the block, 0 or more
    uint8_t data[3];  // status byte and up to two data bytes
    uint8_t length;   // meaningful bytes of data: 1, 2 or 3
};

// What processBlock receives for one host block. Built afresh by the
// processing driver for every block; never keep pointers into it.
struct AudioBlock {
    const float* const* inputs = nullptr;  // the host's channel pointers (may be null)
    float* const* outputs = nullptr;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t numSamples = 0;
    const MidiEvent* events = nullptr;  // sorted by offset
    int32_t numEvents = 0;
    double sampleRate = 44100.0;  // the instance's rate, not the host's time info
    bool timeInfoValid = false;
    bool playing = false;
    bool recording = false;
    bool cycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

struct FactoryProgram {
    std::string name;
    std::vector<float> plainValues;  // one per parameter, in index order
};

// A value cell: one parameter's normalised value, read and written whole by
// any thread without ordering.
using ValueCell = std::atomic<float>;

class Plugin {
public:
    Plugin();
    virtual ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- Virtual operations, called by the framework -------------------
    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    virtual void reset();
    virtual void processBlock(AudioBlock& block) = 0;
    virtual void parameterChanged(int32_t index, float plainValue);
    virtual void writeExtraState(std::vector<uint8_t>& out);
    virtual void readExtraState(const uint8_t* data, uint32_t size);
    virtual bool formatParameter(int32_t index, std::string& text, float plainValue);
    // The way back from a display text: a plug-in whose formatParameter
    // shows a value differently from its plain number reads such texts here
    // and returns true with the plain value. False leaves the text to the
    // descriptor's reading (parseValueText).
    virtual bool parseParameter(int32_t index, const char* text, float& plainValue);

    // --- Registry (constructor-time registration) -----------------------
    int32_t addParameter(const ParameterInfo& info);
    void addProgram(std::string name, std::vector<float> plainValues);

    // --- Registry (running) ---------------------------------------------
    int32_t numParameters() const { return static_cast<int32_t>(parameters.size()); }
    int32_t numPrograms() const { return static_cast<int32_t>(programs.size()); }

    // Normalised value of a parameter (relaxed load); 0 for a bad index.
    float parameterValue(int32_t index) const;
    // Plain value of a parameter: toPlain of its cell; 0 for a bad index.
    float parameterPlain(int32_t index) const;

    // The one storing step every writer of a cell goes through: clamp to
    // 0..1, store, then notify parameterChanged with the plain value. A NaN
    // is refused (nothing stored, no notification) and false returned, so
    // no cell ever holds a value outside 0..1. Bad indices return false.
    bool storeNormalized(int32_t index, float normalized);

    void setProgram(int32_t index);
    // Returns whether a value was stored (false for a bad index or a NaN).
    bool setParameterPlain(int32_t index, float plain);
    std::string parameterText(int32_t index);
    // Text entry: parseParameter, else the descriptor's reading, then
    // setParameterPlain. False (nothing stored) for a bad index, a null
    // text or a text that names no value.
    bool setParameterText(int32_t index, const char* text);
    // The text a value would show, for interfaces that ask about values
    // other than the current one: the current value shows parameterText;
    // another shows formatParameter's text of its plain value (stepped
    // kinds: the descriptor's choice or "On"/"Off"). Request thread only.
    std::string valueText(int32_t index, float normalized);
    // The reading half of setParameterText: the normalised value a text
    // names, nothing stored. The text the parameter shows gives its
    // current value unchanged. False for a bad index, a null text, or a
    // text that names no value.
    bool textToNormalized(int32_t index, const char* text, float& normalized);

    // Announces a parameter's current normalised value to the host through
    // the adapter's HostLink (a VST 2 host receives it as an automation
    // report); does nothing without a link or for a bad index.
    void automateParameter(int32_t index);

    // --- State chunk ----------------------------------------------------
    const std::vector<uint8_t>& saveState();
    bool loadState(const void* data, size_t size);

    // --- Processing ------------------------------------------------------
    // The rate the host runs at; the next activation or block prepares for
    // it. A rate that is not a finite positive number would poison every
    // coefficient derived from it, so it is ignored and the last one kept.
    void setSampleRate(double rate);
    // The block size the host announces; the next activation prepares for it.
    void setBlockSize(int32_t frames);
    // Processing switched on: prepare when due, then reset, every time.
    void activate();
    // The processing driver: one host block into one processBlock call,
    // with denormals flushed and the deferred prepare and reset done first.
    // Blocks of fewer than one frame are ignored.
    void processAudio(float** inputs, float** outputs, int32_t sampleFrames);

    // --- Fields ---------------------------------------------------------
    // The adapter's side of this instance; null until the adapter sets it.
    HostLink* hostLink = nullptr;
    const char* effectName = "";
    const char* vendorName = "";
    int32_t uniqueId = 0;
    int32_t effectVersion = 0;
    bool isSynth = false;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    bool receivesMidi = false;
    bool sendsMidi = false;
    // Whether processBlock, given every input and output channel, writes
    // every sample of every output; the driver then does not clear them
    // first (it still does for a block with a channel missing).
    bool writesEveryOutput = false;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;

    std::vector<ParameterInfo> parameters;
    std::vector<std::unique_ptr<ValueCell>> values;
    std::vector<FactoryProgram> programs;
    int32_t currentProgram = 0;

    double sampleRate = 44100.0;
    int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> resetPending{false};

    std::vector<uint8_t> stateBuffer;

    MidiEvent midiIn[kMaxMidiEvents] = {};
    int32_t midiInCount = 0;
    MidiEvent midiOut[kMaxMidiEvents] = {};
    int32_t midiOutCount = 0;
};

// Constructs one plug-in instance; what the adapters' entry points call. A
// factory allocates the object with new (std::nothrow) and returns null when
// that fails; an allocation that failed inside the constructor is seen
// through allocation_failures.h.
using PluginFactory = Plugin* (*)();

}  // namespace zor
