/*
 * Builds a plug-in that logs what the framework does to it and puts it behind a test host
 * instance. createTestInstance parks its configuration in a thread-local pointer and hands
 * testPluginMain to the host side, which reaches makePendingTestPlugin through zor::createEffect.
 * The constructor copies that configuration and registers parameters and programs. From then on
 * the callbacks append to calls, blocks and changes, which a test reads through testPluginOf.
 */
#include "support/test_plugin.h"

#include <algorithm>
#include <utility>

namespace testsupport {

const char* const kLongParameterName = "Forty characters of parameter name here.";
const char* const kLongUnit = "a unit label that is forty characters...";
const char* const kLongProgramName = "A program name of thirty chars";

namespace {

// sizeof counts the terminating zero, so 40 characters give 41. The literals are repeated because
// sizeof on the pointers above would give the size of a pointer; a changed text has to be changed
// in both places.
static_assert(sizeof("Forty characters of parameter name here.") == 41, "40 characters");
static_assert(sizeof("a unit label that is forty characters...") == 41, "40 characters");
static_assert(sizeof("A program name of thirty chars") == 31, "30 characters");

// The configuration handed from createTestInstance to the entry point,
// which the host calls with nothing but its callback.
thread_local const TestPluginConfig* tPendingConfig = nullptr;

// Takes no arguments because createEffect accepts a plain function, hence the detour through
// tPendingConfig. Without a pending configuration the defaults apply.
zor::Plugin* makePendingTestPlugin() {
    static const TestPluginConfig kDefault;
    return new TestPlugin(tPendingConfig != nullptr ? *tPendingConfig : kDefault);
}

vst2::AEffect* testPluginMain(vst2::HostCallback hostCallback) {
    return zor::createEffect(hostCallback, &makePendingTestPlugin);
}

zor::ParameterInfo continuous(const char* id, const char* name, const char* unit, float minValue,
                              float maxValue, float defaultValue) {
    zor::ParameterInfo info;
    info.id = id;
    info.name = name;
    info.unit = unit;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    return info;
}

// Compares start addresses, so a buffer that overlaps an input at another offset counts as
// separate.
bool sharesInput(const float* channel, const zor::AudioBlock& block) {
    if (block.inputs == nullptr) return false;
    for (int32_t i = 0; i < block.numInputs; ++i) {
        if (block.inputs[i] == channel) return true;
    }
    return false;
}

}  // namespace

// The exact product is 1e-40, below the smallest normal float of about 1.18e-38, so it is a
// denormal in the normal mode and 0 when results are flushed.
float denormalProductProbe() {
    // volatile keeps the compiler from folding the product at build time,
    // where the control word has no say.
    volatile float tiny = 1e-20f;
    return tiny * tiny;
}

// Ends at 2^-140, between the smallest normal float (2^-126) and the smallest denormal (2^-149).
// With flushing, the 127th halving gives 0 and the state stays there.
float decayedStateProbe() {
    volatile float state = 1.0f;
    for (int i = 0; i < 140; ++i) state = state * 0.5f;
    return state;
}

TestPlugin::TestPlugin(const TestPluginConfig& configuration) : config(configuration) {
    effectName = "Test Plugin";
    vendorName = "Test Vendor";
    uniqueId = vst2::fourCharCode('T', 's', 't', 'P');
    effectVersion = 42;
    isSynth = config.isSynth;
    numInputs = config.numInputs;
    numOutputs = config.numOutputs;
    receivesMidi = config.receivesMidi;
    sendsMidi = config.sendsMidi;
    initialDelay = 7;
    tailSize = 3;

    // The order of these addParameter calls is what makes the TestParam indices true.
    addParameter(continuous("gain", "Gain", "dB", 0.0f, 1.0f, 0.5f));
    zor::ParameterInfo steps = continuous("steps", "Steps", "", -2.7f, 5.9f, 1.0f);
    steps.kind = zor::ParameterKind::Integer;
    addParameter(steps);
    zor::ParameterInfo enable = continuous("enable", "Enable", "", 0.0f, 1.0f, 0.0f);
    enable.kind = zor::ParameterKind::Toggle;
    addParameter(enable);
    std::vector<std::string> modes = {"Dual", "Link", "M/S"};
    addParameter(zor::makeChoiceParameter("mode", "Mode", modes, 1));
    zor::ParameterInfo longText =
        continuous("long", kLongParameterName, kLongUnit, 0.0f, 1.0f, 0.25f);
    longText.automatable = false;
    longText.precision = 40;  // a display text far longer than the host's buffer
    addParameter(longText);
    std::vector<std::string> none;
    addParameter(zor::makeChoiceParameter("empty", "Empty", none, 0));

    if (config.withPrograms) {
        // One plain value per parameter in TestParam order, not 0..1 positions: 5.0 is a Steps
        // value and 2.0 selects "M/S". "Init" repeats the parameters' defaults.
        addProgram("Init", {0.5f, 1.0f, 0.0f, 1.0f, 0.25f, 0.0f});
        addProgram(kLongProgramName, {1.0f, 5.0f, 1.0f, 2.0f, 1.0f, 0.0f});
    }
    calls.reserve(256);
    blocks.reserve(256);
}

TestPlugin::~TestPlugin() {
    if (config.destroyed != nullptr) *config.destroyed = true;
}

void TestPlugin::prepare(double rate, int32_t maxBlockSize) {
    calls.push_back(CallRecord{CallKind::Prepare, rate, maxBlockSize, 0});
}

void TestPlugin::reset() {
    calls.push_back(CallRecord{CallKind::Reset, 0.0, 0, 0});
}

// Everything is recorded before anything is written, because an output may be the same buffer as
// an input and midiOutCount grows further down.
void TestPlugin::processBlock(zor::AudioBlock& block) {
    BlockRecord record;
    record.fpControl = zor::readFpControl();
    record.denormalProduct = denormalProductProbe();
    record.decayedState = decayedStateProbe();
    record.block = block;
    record.events.assign(block.events, block.events + block.numEvents);
    record.midiOutCountOnEntry = midiOutCount;
    if (block.outputs != nullptr) {
        for (int32_t c = 0; c < block.numOutputs; ++c) {
            const float* channel = block.outputs[c];
            if (channel == nullptr) continue;
            record.outputHeadOnEntry.push_back(channel[0]);
            // A channel processed in place holds the input on entry, so its samples say nothing
            // about silence. Its first sample has still been recorded above.
            if (sharesInput(channel, block)) continue;
            for (int32_t i = 0; i < block.numSamples; ++i) {
                if (channel[i] != 0.0f) record.separateOutputsSilent = false;
            }
        }
    }
    calls.push_back(CallRecord{CallKind::ProcessBlock, 0.0, 0, block.numSamples});
    blocks.push_back(std::move(record));

    if (config.outputGain != 0.0f && block.inputs != nullptr && block.outputs != nullptr) {
        // With 2 inputs and 1 output just channel 0 is written; channels beyond the shorter list
        // keep what they held.
        const int32_t channels = std::min(block.numInputs, block.numOutputs);
        for (int32_t c = 0; c < channels; ++c) {
            if (block.inputs[c] == nullptr || block.outputs[c] == nullptr) continue;
            for (int32_t i = 0; i < block.numSamples; ++i) {
                block.outputs[c][i] = block.inputs[c][i] * config.outputGain;
            }
        }
    }
    for (const zor::MidiEvent& event : config.eventsToEmit) {
        // Events that no longer fit in midiOut are dropped. The count is not reset here, so events
        // already queued take up room too.
        if (midiOutCount >= zor::kMaxMidiEvents) break;
        midiOut[midiOutCount++] = event;
    }
    if (config.automateIndex >= 0) automateParameter(config.automateIndex);
}

void TestPlugin::parameterChanged(int32_t index, float plainValue) {
    changes.push_back(Change{index, plainValue});
}

int32_t TestPlugin::countCalls(CallKind kind) const {
    return static_cast<int32_t>(std::count_if(
        calls.begin(), calls.end(), [kind](const CallRecord& call) { return call.kind == kind; }));
}

std::unique_ptr<testhost::Instance> createTestInstance(const TestPluginConfig& config,
                                                       const testhost::HostScript& script,
                                                       testhost::LoadError* error) {
    testhost::LoadError ignored = testhost::LoadError::None;
    // Set just for the duration of create, and cleared so that a later plug-in cannot pick up a
    // dangling pointer. The plug-in keeps a copy, so config may die after this call, but the bool
    // behind config.destroyed must outlive the plug-in.
    tPendingConfig = &config;
    std::unique_ptr<testhost::Instance> instance =
        testhost::Instance::create(&testPluginMain, script, error != nullptr ? *error : ignored);
    tPendingConfig = nullptr;
    return instance;
}

TestPlugin& testPluginOf(testhost::Instance& instance) {
    // The untyped object pointer goes back to zor::Plugin first and is then cast down to
    // TestPlugin. Nothing is checked at run time, so an instance of another plug-in must not be
    // passed.
    return *static_cast<TestPlugin*>(static_cast<zor::Plugin*>(instance.effect()->object));
}

}  // namespace testsupport
