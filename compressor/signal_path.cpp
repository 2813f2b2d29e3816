// Signal path of PluginTarnComp around the two compressor cores: taking
// over the host rate, the clean reset, the per-block coefficients and the
// block processor (input gain, mid/side encode, the click-free oversampling
// switch, the 31-frame dry path, mix, volume, power, the four smoothed
// controls and the gain-reduction meter reported to the host).
//
// Audio thread (prepare and reset also at mains-on): no allocation, no
// locks, no exceptions. Per-sample arithmetic is single precision and uses
// std::fma exactly where the design fixes a fused multiply-add, so every
// target produces the same samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "compressor/meter_range.h"
#include "compressor/plugin_tarncomp.h"
#include "framework/parameter_info.h"

namespace tarn {
namespace {

constexpr int32_t kLastSwitchFrame = kWarmUpFrames + kCrossfadeFrames - 1;  // 639
constexpr float kControlSmoothingSeconds = 0.02f;
constexpr float kMeterSeconds = 0.3f;
constexpr float kMeterReportStepDb = 0.1f;
constexpr int32_t kMeterReportsPerSecond = 30;

// The per-block targets of the smoothed controls, by ControlLane.
struct ControlTargets {
    float lane[kNumControlLanes];
};

ControlTargets controlTargets(const PluginTarnComp& plugin, const ParameterSnapshot& snapshot) {
    auto plain = [&](ParamIndex index) {
        return plugin.parameters[static_cast<size_t>(index)].toPlain(snapshot.normalized[index]);
    };
    const float volumeGain = 0.2f * plain(kVolume);
    ControlTargets targets;
    targets.lane[kOutputGainLane] = volumeGain * volumeGain;  // volume 5 is unity, 10 is +12 dB
    targets.lane[kInputGainLane] = std::pow(10.0f, 0.05f * plain(kInput));
    targets.lane[kMixLane] = 0.01f * plain(kMix);
    targets.lane[kPowerLane] = zor::choiceIndex(snapshot.normalized[kPower], 2) != 0 ? 1.0f : 0.0f;
    return targets;
}

// The cells the derived controls and block settings are made from. Neither
// the oversample choice (each core's settings are made for its own rate
// anyway), nor the meter the plug-in writes itself, nor its hold is among
// them, so an oversampling switch or a meter report recomputes nothing.
constexpr ParamIndex kDerivedFrom[] = {kVolume, kThreshold,    kRelease, kInput, kPower,
                                       kAttack, kSidechainHpf, kStereo,  kMix};

// Whether two snapshots hold the same bits in every cell of kDerivedFrom.
bool sameSource(const ParameterSnapshot& a, const ParameterSnapshot& b) {
    uint32_t differences = 0;
    for (const ParamIndex index : kDerivedFrom) {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, &a.normalized[index], sizeof x);
        std::memcpy(&y, &b.normalized[index], sizeof y);
        differences |= x ^ y;
    }
    return differences == 0;
}

bool oversamplingWanted(const ParameterSnapshot& snapshot) {
    return zor::choiceIndex(snapshot.normalized[kOversample], 2) > 0;
}

// Whether one smoothing step leaves every control where it is. A control
// stops a hair short of its target (the step rounds to nothing there), so
// this, not equality with the target, is what can become true; and once it
// holds, it holds for as long as the targets stay.
bool controlsAtRest(const float (&smoothed)[kNumControlLanes],
                    const float (&targets)[kNumControlLanes], float coeff) {
    for (int lane = 0; lane < kNumControlLanes; ++lane) {
        const float next = std::fma(coeff, targets[lane] - smoothed[lane], smoothed[lane]);
        if (std::memcmp(&next, &smoothed[lane], sizeof next) != 0) return false;
    }
    return true;
}

}  // namespace

ParameterSnapshot PluginTarnComp::readParameters() const {
    // Every cell exists from construction on (registerParametersAndPrograms).
    ParameterSnapshot snapshot;
    for (int32_t index = 0; index < kNumParams; ++index) {
        snapshot.normalized[index] =
            values[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    }
    return snapshot;
}

BlockSettings PluginTarnComp::blockSettingsFrom(const ParameterSnapshot& snapshot,
                                                int32_t oversample) const {
    auto plain = [&](ParamIndex index) {
        return parameters[static_cast<size_t>(index)].toPlain(snapshot.normalized[index]);
    };
    BlockControls controls;
    controls.thresholdPlain = plain(kThreshold);
    controls.releaseSeconds = plain(kRelease);
    controls.attackMs = plain(kAttack);
    controls.sidechainNormalized = snapshot.normalized[kSidechainHpf];
    controls.stereoNormalized = snapshot.normalized[kStereo];
    const float workingRate = dspSampleRate * static_cast<float>(1 << oversample);
    return computeBlockSettings(controls, workingRate);
}

void PluginTarnComp::refreshDerived(const ParameterSnapshot& snapshot) {
    derived.oversampling.read(snapshot.normalized[kOversample]);
    if (derived.valid && derived.rate == dspSampleRate && sameSource(derived.source, snapshot)) {
        return;
    }
    derived.source = snapshot;
    derived.rate = dspSampleRate;
    derived.valid = true;
    derived.settingsValid[0] = derived.settingsValid[1] = false;
    derived.restingValid = false;
    const ControlTargets targets = controlTargets(*this, snapshot);
    std::copy(std::begin(targets.lane), std::end(targets.lane), std::begin(derived.targets));
    derived.smoothCoeff = 1.0f - std::exp(-1.0f / (kControlSmoothingSeconds * dspSampleRate));
}

bool PluginTarnComp::controlsResting() {
    // Resting controls stay where they are for as long as their targets do,
    // so the test (four fused steps) is made once, not every block.
    if (derived.restingValid && std::memcmp(derived.restingAt, smoothed, sizeof smoothed) == 0) {
        return true;
    }
    derived.restingValid = controlsAtRest(smoothed, derived.targets, derived.smoothCoeff);
    if (derived.restingValid) std::memcpy(derived.restingAt, smoothed, sizeof smoothed);
    return derived.restingValid;
}

const BlockSettings& PluginTarnComp::settingsFor(const ParameterSnapshot& snapshot,
                                                 int32_t oversample) {
    const int32_t slot = oversample != 0 ? 1 : 0;
    if (!derived.settingsValid[slot]) {
        derived.settings[slot] = blockSettingsFrom(snapshot, slot);
        derived.settingsValid[slot] = true;
    }
    return derived.settings[slot];
}

void PluginTarnComp::prepare(double hostRate, int32_t /*maxBlockSize*/) {
    // The rate is a finite positive number (Plugin::setSampleRate keeps the
    // last such one); an implausible one is limited to the range the filters
    // and the meter are meant for.
    const double limited = std::clamp(hostRate, kMinSampleRate, kMaxSampleRate);
    dspSampleRate = static_cast<float>(limited);
    meterInterval =
        static_cast<int32_t>(dspSampleRate / static_cast<float>(kMeterReportsPerSecond));
    reset();
}

void PluginTarnComp::reset() {
    cores[0].reset();
    cores[1].reset();
    activeCore = 0;
    // The wanted mode is put in place directly, so the first block after a
    // reset runs without a switch.
    const ParameterSnapshot snapshot = readParameters();
    cores[0].oversample = oversamplingWanted(snapshot) ? 1 : 0;
    switchPhase = SpanPhase::HeardOnly;
    switchCounter = 0;
    dryDelay[0].reset();
    dryDelay[1].reset();
    meterGrDb = 0.0f;
    meterSentGrDb = -1.0f;  // nothing reported yet: the next block reports
    meterCountdown = 0;
    const ControlTargets targets = controlTargets(*this, snapshot);
    std::copy(std::begin(targets.lane), std::end(targets.lane), std::begin(smoothed));
    announcePending = true;
}

void PluginTarnComp::processBlock(zor::AudioBlock& block) {
    if (block.numOutputs < 2 || block.inputs == nullptr || block.numInputs < 2) return;
    // A host that hands over a missing channel buffer gets the block
    // skipped rather than a crash.
    if (block.outputs == nullptr || block.inputs[0] == nullptr || block.inputs[1] == nullptr ||
        block.outputs[0] == nullptr || block.outputs[1] == nullptr) {
        return;
    }
    // One read of every cell; everything the block does derives from it.
    runBlock(block, readParameters());
}

void PluginTarnComp::runBlock(zor::AudioBlock& block, const ParameterSnapshot& snapshot) {
    const int32_t frames = std::max(block.numSamples, 0);
    refreshDerived(snapshot);
    startSwitchWhenWanted();
    runSpans(block, frames, snapshot);
    finishBlock(frames, snapshot);
}

inline void PluginTarnComp::startSwitchWhenWanted() {
    // A change of the oversample parameter is carried out by bringing in the
    // idle core; a change during a running switch waits until it has ended.
    const int32_t wanted = derived.oversampling.on ? 1 : 0;
    if (switchPhase != SpanPhase::HeardOnly || cores[activeCore].oversample == wanted) return;
    CompressorCore& incoming = cores[1 - activeCore];
    incoming.reset();
    incoming.oversample = wanted;
    incoming.copyChannelState(cores[activeCore]);
    switchPhase = SpanPhase::WarmUp;
    switchCounter = 0;
}

inline void PluginTarnComp::runSpans(const zor::AudioBlock& block, int32_t frames,
                                     const ParameterSnapshot& snapshot) {
    // Each core gets the settings made for its own working rate; the
    // incoming core's only while it runs.
    const BlockSettings* heardSettings = &settingsFor(snapshot, cores[activeCore].oversample);
    const BlockSettings* incomingSettings =
        switchPhase == SpanPhase::HeardOnly
            ? heardSettings
            : &settingsFor(snapshot, cores[1 - activeCore].oversample);

    FrameSpan span;
    span.smoothed = smoothed;
    span.targets = derived.targets;
    span.smoothCoeff = derived.smoothCoeff;
    span.gliding = !controlsResting();
    span.dryDelay = dryDelay;
    // Both settings come from one snapshot and carry the same stereo mode,
    // so the encoder's choice holds for the whole block even when the cores
    // swap roles inside it.
    span.midSide = heardSettings->stereoMode == StereoMode::MidSide;
    largestGr = 0.0f;
    span.largestGr = &largestGr;

    // The block is cut where the switch changes phase, so each span runs
    // one fixed arrangement of cores.
    int32_t done = 0;
    while (done < frames) {
        span.inL = block.inputs[0] + done;
        span.inR = block.inputs[1] + done;
        span.outL = block.outputs[0] + done;
        span.outR = block.outputs[1] + done;
        span.heard = &cores[activeCore];
        span.heardSettings = heardSettings;
        span.incoming = &cores[1 - activeCore];
        span.incomingSettings = incomingSettings;
        span.phase = switchPhase;
        if (switchPhase == SpanPhase::Crossfade) span.fadePosition = switchCounter - kWarmUpFrames;
        span.frames = std::min(frames - done, framesLeftInPhase());
        kernel->processSpan(span);
        done += span.frames;
        // The incoming core keeps running with the settings made for its
        // own rate for the rest of the block.
        if (advanceSwitch(span.frames)) std::swap(heardSettings, incomingSettings);
    }
}

inline int32_t PluginTarnComp::framesLeftInPhase() const {
    switch (switchPhase) {
        case SpanPhase::WarmUp:
            return kWarmUpFrames - switchCounter;
        case SpanPhase::Crossfade:
            return kLastSwitchFrame + 1 - switchCounter;
        case SpanPhase::HeardOnly:
            break;
    }
    return std::numeric_limits<int32_t>::max();
}

inline bool PluginTarnComp::advanceSwitch(int32_t frames) {
    if (switchPhase == SpanPhase::HeardOnly) return false;
    switchCounter += frames;
    if (switchPhase == SpanPhase::WarmUp && switchCounter == kWarmUpFrames) {
        // End of the warm-up: its filters are primed; take over the
        // detector and gain state once more so the fade starts level.
        cores[1 - activeCore].copyChannelState(cores[activeCore]);
        switchPhase = SpanPhase::Crossfade;
    } else if (switchPhase == SpanPhase::Crossfade && switchCounter > kLastSwitchFrame) {
        switchPhase = SpanPhase::HeardOnly;
        switchCounter = 0;
        activeCore = 1 - activeCore;
        return true;
    }
    return false;
}

inline void PluginTarnComp::finishBlock(int32_t frames, const ParameterSnapshot& snapshot) {
    // A non-finite input sample would otherwise stay in a core's feedback
    // loop (detector, DC blocker) for good and silence it forever. Finite
    // audio never gets here; the dry ring lets the bad sample pass once.
    if (!cores[activeCore].stateIsFinite()) cores[activeCore].reset();
    if (switchPhase != SpanPhase::HeardOnly && !cores[1 - activeCore].stateIsFinite()) {
        cores[1 - activeCore].reset();
    }

    updateMeter(frames, snapshot);

    if (announcePending) {
        announcePending = false;
        for (int32_t index = 0; index < kNumParams; ++index) {
            if (!parameters[static_cast<size_t>(index)].writtenByPlugin) automateParameter(index);
        }
    }
}

void PluginTarnComp::updateMeter(int32_t frames, const ParameterSnapshot& snapshot) {
    // Ballistics: one step per block toward the block's largest gain
    // reduction, with a time constant that does not depend on the block size.
    // With the power off the meter falls back to 0.
    const float target = derived.targets[kPowerLane] != 0.0f ? largestGr : 0.0f;
    // Hosts keep their block size, so the step's weight is kept for the
    // frames and rate it was made for.
    if (frames != meterStepFrames || dspSampleRate != meterStepRate) {
        meterStepFrames = frames;
        meterStepRate = dspSampleRate;
        meterStepWeight =
            1.0f - std::exp(static_cast<float>(frames) / (-kMeterSeconds * dspSampleRate));
    }
    const float k = meterStepWeight;
    float reading = std::fma(k, target - meterGrDb, meterGrDb);
    // Written so that a reading that is not a number falls back to 0.
    if (!(reading >= 0.0f)) reading = 0.0f;
    if (reading > kMaxGainReductionDb) reading = kMaxGainReductionDb;
    meterGrDb = reading;

    // Reports come at most once per meterInterval, counted in whole blocks.
    const int64_t countdown = static_cast<int64_t>(meterCountdown) - frames;
    if (countdown > 0) {
        meterCountdown = static_cast<int32_t>(countdown);
        return;
    }
    if (zor::choiceIndex(snapshot.normalized[kBrokenMeter], 2) != 0) {
        // Held: the countdown stays due (at or below 0) but is kept from
        // running out of range however long the hold lasts.
        meterCountdown = static_cast<int32_t>(std::max<int64_t>(countdown, -meterInterval));
        return;
    }
    meterCountdown = meterInterval;
    if (std::fabs(meterGrDb - meterSentGrDb) < kMeterReportStepDb) return;
    meterSentGrDb = meterGrDb;
    storeNormalized(kGrMeter, meterGrDb / kMaxGainReductionDb);
    automateParameter(kGrMeter);
}

}  // namespace tarn
