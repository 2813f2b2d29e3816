// PluginTarnComp: the stereo valve-style compressor as a zor::Plugin.
//
// Construction registers the twelve parameters and seven factory programs
// and builds the signal path. The signal path state below is plain
// fixed-size data; prepare, reset and processBlock run on the audio thread
// (prepare and reset also on the dispatcher's thread at mains-on) and
// allocate nothing. Output is delayed by 31 frames in both oversampling
// modes, which the descriptor reports as the initial delay.
#pragma once

#include <cstdint>
#include <string>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/latency_delay.h"
#include "compressor/parameter_table.h"
#include "compressor/signal_kernel.h"
#include "framework/parameter_info.h"
#include "framework/plugin.h"

namespace tarn {

// The identifier hosts know the plug-in by; stored projects refer to it.
constexpr int32_t kTarnCompUniqueId = zor::fourCharCode('V', 'r', 'z', 'k');

// The rates the filters, time constants and meter are made for: the host's
// rate is limited to this range (Hz).
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 768000.0;

// The four smoothed controls, advanced together as one group of lanes (the
// order of FrameSpan::smoothed).
enum ControlLane : int32_t {
    kOutputGainLane = 0,
    kInputGainLane = 1,
    kMixLane = 2,
    kPowerLane = 3,
    kNumControlLanes = 4,
};

// The parameter cells as one block reads them: each cell loaded once, so
// every value derived for the block (both cores' settings, the encoder's and
// decoders' stereo mode, the control targets) agrees even when the host
// writes a cell while the block runs.
struct ParameterSnapshot {
    float normalized[kNumParams];
};

// An on/off choice as read from its cell's normalised value, kept for that
// value: reading it again (a fused multiply-add, a library call where the
// processor has no such instruction) is needed only when the cell changes.
struct SwitchReading {
    float cell = -1.0f;  // outside 0..1, so the first read evaluates
    bool on = false;

    bool read(float normalized) {
        if (normalized != cell) {
            cell = normalized;
            on = zor::choiceIndex(normalized, 2) != 0;
        }
        return on;
    }
};

// What a snapshot and the host rate give, kept while neither changes, so a
// block whose controls did not move evaluates no exponential or power.
struct DerivedControls {
    ParameterSnapshot source{};  // only the cells these are made from count
    float rate = 0.0f;
    bool valid = false;
    BlockSettings settings[2]{};  // for oversample 0 and 1
    bool settingsValid[2] = {false, false};
    float targets[kNumControlLanes] = {};  // of the smoothed controls
    float smoothCoeff = 0.0f;
    SwitchReading oversampling;  // read on every block, outside the key
    // Smoothed controls found to be a fixed point of their smoothing step
    // toward these targets (valid while restingValid).
    float restingAt[kNumControlLanes] = {};
    bool restingValid = false;
};

class PluginTarnComp : public zor::Plugin {
public:
    // An instance that runs `hotLoop`.
    explicit PluginTarnComp(const SignalKernel& hotLoop);
    // An instance that runs the selected kernel; for programs linked with
    // the automatic choice (kernel_selection.cpp), which always has one.
    PluginTarnComp();
    ~PluginTarnComp() override = default;

    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void processBlock(zor::AudioBlock& block) override;
    bool formatParameter(int32_t index, std::string& text, float plainValue) override;
    bool parseParameter(int32_t index, const char* text, float& plainValue) override;

    // Coefficients for one block, made from a snapshot of the cells for the
    // working rate of a core with the given oversample flag. No side effects.
    BlockSettings blockSettingsFrom(const ParameterSnapshot& snapshot, int32_t oversample) const;

    // Loads every cell once.
    ParameterSnapshot readParameters() const;

    // One block with every channel there, from one snapshot of the cells:
    // what processBlock does after reading them. Starts a switch when one
    // is wanted, runs the block's spans, then finishes it and reports.
    void runBlock(zor::AudioBlock& block, const ParameterSnapshot& snapshot);

    // --- Signal-path state ----------------------------------------------
    CompressorCore cores[2];
    int32_t activeCore = 0;
    SpanPhase switchPhase = SpanPhase::HeardOnly;
    int32_t switchCounter = 0;
    LatencyDelay dryDelay[2];
    float dspSampleRate = 44100.0f;
    float largestGr = 0.0f;  // the heard core's largest gain reduction in the last block (dB)
    float meterGrDb = 0.0f;
    float meterSentGrDb = -1.0f;
    int32_t meterInterval = 1470;
    int32_t meterCountdown = 0;
    // The ballistics' weight for blocks of meterStepFrames at meterStepRate.
    int32_t meterStepFrames = -1;
    float meterStepRate = 0.0f;
    float meterStepWeight = 0.0f;
    float smoothed[kNumControlLanes] = {1.0f, 1.0f, 1.0f, 1.0f};  // by ControlLane
    bool announcePending = false;

    // The hot loop this instance runs (given at construction) and the
    // derived values it reuses from block to block.
    const SignalKernel* kernel = nullptr;
    DerivedControls derived;

private:
    // Brings in the idle core when the oversample choice differs from the
    // heard core's and no switch is running.
    void startSwitchWhenWanted();
    // The block cut into spans at the switch's changes of phase, each run
    // by the kernel.
    void runSpans(const zor::AudioBlock& block, int32_t frames, const ParameterSnapshot& snapshot);
    // Frames the switch stays in its phase: the most the next span may take.
    int32_t framesLeftInPhase() const;
    // Moves a running switch on by `frames`; true when the incoming core
    // has just taken over.
    bool advanceSwitch(int32_t frames);
    // After the spans: cores poisoned by non-finite input are reset, the
    // meter moves and reports, and a pending announcement is made.
    void finishBlock(int32_t frames, const ParameterSnapshot& snapshot);
    // End-of-block meter work: ballistics over `frames` samples, then the
    // rate-limited report of the meter to the host (held by Broken Mtr),
    // reading power and hold from the block's snapshot.
    void updateMeter(int32_t frames, const ParameterSnapshot& snapshot);

    // The settings for `oversample` from `derived`, made there first when
    // due; `derived` must be up to date with the snapshot (refreshDerived).
    // The reference stays good for the rest of the block.
    const BlockSettings& settingsFor(const ParameterSnapshot& snapshot, int32_t oversample);
    // Whether one smoothing step leaves every control where it is; kept
    // while the controls and `derived` stay the same.
    bool controlsResting();
    // Brings `derived` up to date with a snapshot: recomputes only what the
    // snapshot's relevant cells or the rate changed; the block settings of
    // each rate are then made when first asked for.
    void refreshDerived(const ParameterSnapshot& snapshot);
};

// The factory of the plug-in modules: an instance running the module's
// selected kernel, or null when the module is forced to a kernel this
// processor lacks or memory runs out.
zor::Plugin* createTarnComp();

}  // namespace tarn
