// TestPlugin: a small configurable zor::Plugin that records what the
// framework does to it, for tests of the dispatcher, the callbacks and the
// processing driver.
//
// It is created through zor::createEffect by an entry point linked into the
// test binary, so a testhost::Instance drives it exactly as a host drives a
// module. It records prepare/reset/processBlock calls in order (with their
// arguments), a copy of every AudioBlock and its MIDI events, whether the
// separate output buffers were silent on entry, the floating-point control
// word and two flush-to-zero probes inside processBlock, and every
// parameterChanged. Recording allocates; it is for functional tests only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/denormal_guard.h"
#include "framework/plugin.h"
#include "host/vst_host.h"
#include "vst2/effect_binding.h"

namespace testsupport {

// Parameter layout of the test plugin.
enum TestParam : int32_t {
    kGain = 0,         // Continuous 0..1, default 0.5, unit "dB"
    kSteps = 1,        // Integer -2.7..5.9 (reported as -2..5), default 1
    kEnable = 2,       // Toggle, default off
    kMode = 3,         // Choice "Dual", "Link", "M/S", default "Link"
    kLongText = 4,     // Continuous with a 40-character name and unit, not automatable
    kEmptyChoice = 5,  // Choice without any choice texts
    kNumTestParams = 6,
};

extern const char* const kLongParameterName;  // 40 characters
extern const char* const kLongUnit;           // 40 characters
extern const char* const kLongProgramName;    // 30 characters

struct TestPluginConfig {
    bool withPrograms = true;  // "Init" and a 30-character name, else none
    bool isSynth = false;
    bool receivesMidi = false;
    bool sendsMidi = false;
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    // Appended to midiOut by every processBlock.
    std::vector<zor::MidiEvent> eventsToEmit;
    // When not 0, processBlock writes input * outputGain to each output
    // (channel by channel, as far as both lists reach); 0 writes nothing.
    float outputGain = 0.0f;
    // When >= 0, processBlock reports this parameter with automateParameter.
    int32_t automateIndex = -1;
    // Set to true by the destructor.
    bool* destroyed = nullptr;
};

enum class CallKind { Prepare, Reset, ProcessBlock };

struct CallRecord {
    CallKind kind;
    double sampleRate;     // Prepare only
    int32_t maxBlockSize;  // Prepare only
    int32_t numSamples;    // ProcessBlock only
};

// What one processBlock call saw. The pointers inside block are the host's
// and are only good for comparison after the call.
struct BlockRecord {
    zor::AudioBlock block;
    std::vector<zor::MidiEvent> events;
    bool separateOutputsSilent = true;     // outputs not shared with an input were all 0.0
    std::vector<float> outputHeadOnEntry;  // first sample of each non-null output
    int32_t midiOutCountOnEntry = -1;
    zor::FpControlWord fpControl = 0;
    float denormalProduct = -1.0f;  // 1e-20f * 1e-20f, a denormal unless flushed
    float decayedState = -1.0f;     // 1.0f halved 140 times, a denormal unless flushed
};

// The two flush-to-zero probes, also callable outside processBlock so a
// test can show they do produce denormals in the normal mode.
float denormalProductProbe();
float decayedStateProbe();

class TestPlugin : public zor::Plugin {
public:
    explicit TestPlugin(const TestPluginConfig& config);
    ~TestPlugin() override;

    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void processBlock(zor::AudioBlock& block) override;
    void parameterChanged(int32_t index, float plainValue) override;

    int32_t countCalls(CallKind kind) const;

    TestPluginConfig config;
    std::vector<CallRecord> calls;
    std::vector<BlockRecord> blocks;
    struct Change {
        int32_t index;
        float plainValue;
    };
    std::vector<Change> changes;
};

// Creates a TestPlugin with the given configuration behind a test host
// instance. Returns null (with the error) when creation is refused.
std::unique_ptr<testhost::Instance> createTestInstance(const TestPluginConfig& config,
                                                       const testhost::HostScript& script = {},
                                                       testhost::LoadError* error = nullptr);

// The plug-in object behind an instance created by createTestInstance.
TestPlugin& testPluginOf(testhost::Instance& instance);

}  // namespace testsupport
