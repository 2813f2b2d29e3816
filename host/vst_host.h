// A small scriptable VST 2 host: loads a plug-in module, creates an
// instance through its entry point and drives it the way a host does.
//
// Used by the tests (which check what comes out of the module, including
// the automation calls it makes back to the host), by the offline renderer
// and by the benchmarks. Loading failures come back as LoadError values,
// never as crashes. Not thread-safe: one thread drives one instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vst2/vst2_abi.h"

namespace testhost {

enum class LoadError {
    None = 0,
    FileNotFound,      // no file at the path
    NotSharedLibrary,  // the loader refused it
    NoEntryPoint,      // neither VSTPluginMain nor main is exported
    NullDescriptor,    // the entry point returned null
    BadMagic,          // the descriptor's magic is not 'VstP'
};

const char* describe(LoadError error);

// A complete VstMidiEvent (type, byteSize, offset and up to three bytes) for sendMidi.
vst2::VstMidiEvent makeMidiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1 = 0,
                                 uint8_t data2 = 0);

// One loaded module file (dlopen handle). Closing it while instances of it
// are alive is the caller's mistake.
class Module {
public:
    // Finds "VSTPluginMain", or "main" as older modules export it.
    static std::unique_ptr<Module> open(const std::string& path, LoadError& error,
                                        std::string* detail = nullptr);
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    vst2::EntryProc entry() const { return entry_; }
    const std::string& path() const { return path_; }
    const char* entryName() const { return entryName_; }

private:
    Module() = default;
    void* handle_ = nullptr;
    vst2::EntryProc entry_ = nullptr;
    const char* entryName_ = "";
    std::string path_;
};

// How the host callback answers the plug-in. Besides the requests below it
// answers audioMasterGetSampleRate and audioMasterGetBlockSize with the
// values last set through the instance (counted as "other"); every other
// request is answered with 0.
struct HostScript {
    intptr_t versionAnswer = 2400;    // answer to audioMasterVersion; 0 refuses the plug-in
    bool answerTime = true;           // false: audioMasterGetTime answers null
    vst2::VstTimeInfo timeInfo = {};  // what audioMasterGetTime points to
    bool passNullCallback = false;    // create the plug-in with a null host callback
};

// One audioMasterAutomate call as the host received it.
struct AutomationRecord {
    int32_t index;
    float value;
    int64_t block;  // number of processReplacing calls made before this one (0 = first block)
};

// Counts of the requests the plug-in made to the host.
struct CallbackCounts {
    int versionQueries = 0;
    int timeRequests = 0;
    int automations = 0;
    int processEvents = 0;
    int other = 0;
};

class Instance {
public:
    // Calls the module's entry point with this host's callback.
    static std::unique_ptr<Instance> create(const Module& module, const HostScript& script,
                                            LoadError& error);
    // The same with an entry point linked into the caller (no module file):
    // lets framework tests drive a plug-in class exactly as a host would.
    static std::unique_ptr<Instance> create(vst2::EntryProc entry, const HostScript& script,
                                            LoadError& error);
    // Closes the plug-in with effClose unless close() was called already.
    ~Instance();

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst2::AEffect* effect() const { return effect_; }
    HostScript& script() { return script_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // Lifecycle.
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);
    void setMains(bool on);
    // Sends effClose once; effect() is null afterwards and every request a no-op.
    void close();

    // Parameters and programs.
    int32_t numParameters() const;
    int32_t numPrograms() const;
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    std::string parameterName(int32_t index);
    std::string parameterLabel(int32_t index);
    std::string parameterDisplay(int32_t index);
    bool setParameterText(int32_t index, const std::string& text);  // effString2Parameter
    void setProgram(int32_t index);
    int32_t program();
    std::string programName(int32_t index);  // effGetProgramNameIndexed
    std::string effectName();
    std::string vendorString();
    intptr_t canDo(const char* text);

    // State.
    std::vector<uint8_t> getChunk(bool program = false);
    bool setChunk(const std::vector<uint8_t>& bytes, bool program = false);

    // MIDI: hands the events to effProcessEvents in one VstEvents list.
    intptr_t sendMidi(const std::vector<vst2::VstMidiEvent>& events);

    // Audio. The channel vectors hold effect()->numInputs / numOutputs
    // pointers; inputs and outputs may be the same buffers (in place).
    void process(float** inputs, float** outputs, int32_t frames);
    // Convenience for the stereo case with separate buffers of equal length:
    // runs the whole signal through in blocks of blockFrames.
    void processStereo(const float* inL, const float* inR, float* outL, float* outR, int64_t frames,
                       int32_t blockFrames);

    // What the plug-in told the host.
    const std::vector<AutomationRecord>& automation() const { return automation_; }
    void clearAutomation() { automation_.clear(); }
    // Room for this many records before recording has to allocate (65536
    // are reserved at creation); call before a long run, not while processing.
    void reserveAutomation(size_t records) { automation_.reserve(records); }
    // MIDI events the plug-in sent with audioMasterProcessEvents, in order.
    const std::vector<vst2::VstMidiEvent>& midiFromPlugin() const { return midiFromPlugin_; }
    void clearMidiFromPlugin() { midiFromPlugin_.clear(); }
    // The request mask (value argument) of the latest audioMasterGetTime.
    intptr_t lastTimeRequestMask() const { return lastTimeRequestMask_; }
    const CallbackCounts& counts() const { return counts_; }
    int64_t blocksProcessed() const { return blocks_; }

private:
    Instance() = default;
    static intptr_t callback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    vst2::AEffect* effect_ = nullptr;
    HostScript script_;
    vst2::VstTimeInfo timeAnswer_ = {};
    std::vector<AutomationRecord> automation_;  // capacity reserved up front
    std::vector<vst2::VstMidiEvent> midiFromPlugin_;
    std::vector<vst2::VstMidiEvent> midiToPlugin_;   // storage behind sendMidi's list
    std::vector<std::max_align_t> midiListStorage_;  // raw room for a VstEvents list
    intptr_t lastTimeRequestMask_ = 0;
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 128;
    CallbackCounts counts_;
    int64_t blocks_ = 0;
    bool closed_ = false;
};

}  // namespace testhost
