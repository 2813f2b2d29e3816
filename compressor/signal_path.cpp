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
#include <utility>

#include "compressor/plugin_tarncomp.h"
#include "framework/parameter_info.h"

namespace tarn {
namespace {

constexpr float kMinSampleRate = 8000.0f;
constexpr float kMaxSampleRate = 768000.0f;

constexpr int32_t kWarmUpFrames = 128;     // the incoming core runs unheard
constexpr int32_t kCrossfadeFrames = 512;  // then is faded in linearly
constexpr int32_t kLastSwitchFrame = 639;  // kWarmUpFrames + kCrossfadeFrames - 1
constexpr float kControlSmoothingSeconds = 0.02f;
constexpr float kMeterSeconds = 0.3f;
constexpr float kMeterRangeDb = 30.0f;
constexpr float kMeterReportStepDb = 0.1f;
constexpr int32_t kMeterReportsPerSecond = 30;

// The four per-block targets of the smoothed controls, in the order of the
// smoothed members (output gain, input gain, mix, power).
struct ControlTargets {
    float lane[4];
};

ControlTargets controlTargets(const PluginTarnComp& plugin) {
    const float volumeGain = 0.2f * plugin.parameterPlain(kVolume);
    ControlTargets targets;
    targets.lane[0] = volumeGain * volumeGain;  // volume 5 is unity, 10 is +12 dB
    targets.lane[1] = std::pow(10.0f, 0.05f * plugin.parameterPlain(kInput));
    targets.lane[2] = 0.01f * plugin.parameterPlain(kMix);
    targets.lane[3] = plugin.switchOn(kPower) ? 1.0f : 0.0f;
    return targets;
}

bool oversamplingWanted(const PluginTarnComp& plugin) {
    return zor::choiceIndex(plugin.parameterValue(kOversample), 2) > 0;
}

}  // namespace

BlockSettings PluginTarnComp::makeBlockSettings(int32_t oversample) const {
    BlockControls controls;
    controls.thresholdPlain = parameterPlain(kThreshold);
    controls.releaseSeconds = parameterPlain(kRelease);
    controls.attackMs = parameterPlain(kAttack);
    controls.sidechainNormalized = parameterValue(kSidechainHpf);
    controls.stereoNormalized = parameterValue(kStereo);
    const float workingRate = dspSampleRate * static_cast<float>(1 << oversample);
    return computeBlockSettings(controls, workingRate);
}

void PluginTarnComp::prepare(double hostRate, int32_t /*maxBlockSize*/) {
    // Every coefficient divides by the rate, so a rate that is not a usable
    // positive number keeps the last good one, and an implausible one is
    // limited to the range the filters and the meter are meant for.
    if (std::isfinite(hostRate) && hostRate > 0.0) {
        const double limited = std::clamp(hostRate, static_cast<double>(kMinSampleRate),
                                          static_cast<double>(kMaxSampleRate));
        dspSampleRate = static_cast<float>(limited);
    }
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
    cores[0].oversample = oversamplingWanted(*this) ? 1 : 0;
    switchPhase = SwitchPhase::Idle;
    switchCounter = 0;
    dryDelay[0].reset();
    dryDelay[1].reset();
    meterGrDb = 0.0f;
    meterSentGrDb = -1.0f;  // nothing reported yet: the next block reports
    meterCountdown = 0;
    const ControlTargets targets = controlTargets(*this);
    smoothOutputGain = targets.lane[0];
    smoothInputGain = targets.lane[1];
    smoothMix = targets.lane[2];
    smoothPower = targets.lane[3];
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
    const int32_t n = std::max(block.numSamples, 0);

    // A change of the oversample parameter is carried out by bringing in the
    // idle core; a change during a running switch waits until it has ended.
    const int32_t wanted = oversamplingWanted(*this) ? 1 : 0;
    if (switchPhase == SwitchPhase::Idle && cores[activeCore].oversample != wanted) {
        CompressorCore& incoming = cores[1 - activeCore];
        incoming.reset();
        incoming.oversample = wanted;
        incoming.copyChannelState(cores[activeCore]);
        switchPhase = SwitchPhase::WarmUp;
        switchCounter = 0;
    }

    // Each core gets the settings made for its own working rate.
    const BlockSettings settingsActive = makeBlockSettings(cores[activeCore].oversample);
    const BlockSettings settingsOther = makeBlockSettings(cores[1 - activeCore].oversample);
    const ControlTargets targets = controlTargets(*this);
    const float smoothCoeff = 1.0f - std::exp(-1.0f / (kControlSmoothingSeconds * dspSampleRate));
    // Both settings carry the same stereo mode, so the encoder's choice holds
    // for the whole block even when the cores swap roles inside it.
    const bool midSide = settingsActive.stereoMode == StereoMode::MidSide;

    // Hot state in locals, written back once after the frames.
    float smooth[4] = {smoothOutputGain, smoothInputGain, smoothMix, smoothPower};
    // Controls that sit exactly on their targets would stay there (the step
    // adds coeff x 0), so a settled block skips the smoothing altogether.
    bool settled = true;
    for (int lane = 0; lane < 4; ++lane) settled = settled && smooth[lane] == targets.lane[lane];
    float grMax = 0.0f;
    int32_t active = activeCore;
    SwitchPhase phase = switchPhase;
    int32_t counter = switchCounter;
    const BlockSettings* activeSettings = &settingsActive;
    const BlockSettings* otherSettings = &settingsOther;
    float* const dryL = dryDelay[0].buffer;
    float* const dryR = dryDelay[1].buffer;
    int32_t dryPos = dryDelay[0].writePos;  // both rings always move together

    const float* const inL = block.inputs[0];
    const float* const inR = block.inputs[1];
    float* const outL = block.outputs[0];
    float* const outR = block.outputs[1];

    for (int32_t i = 0; i < n; ++i) {
        if (!settled) {
            for (int lane = 0; lane < 4; ++lane) {
                smooth[lane] =
                    std::fma(smoothCoeff, targets.lane[lane] - smooth[lane], smooth[lane]);
            }
        }
        const float outputGain = smooth[0];
        const float inputGain = smooth[1];
        const float mix = smooth[2];
        const float power = smooth[3];

        // Both inputs are read before either output is written (in place).
        const float xL = inL[i];
        const float xR = inR[i];
        const float l = xL * inputGain;
        const float r = xR * inputGain;
        float a = l;
        float b = r;
        if (midSide) {
            a = (l + r) * 0.5f;
            b = (l - r) * 0.5f;
        }

        float wL;
        float wR;
        cores[active].processFrame(a, b, *activeSettings, &grMax, wL, wR);
        if (phase != SwitchPhase::Idle) {
            CompressorCore& incoming = cores[1 - active];
            float nL;
            float nR;
            incoming.processFrame(a, b, *otherSettings, nullptr, nL, nR);
            const int32_t j = counter++;
            if (phase == SwitchPhase::Crossfade) {
                const float f =
                    static_cast<float>(j - kWarmUpFrames) / static_cast<float>(kCrossfadeFrames);
                wL = std::fma(f, nL - wL, wL);
                wR = std::fma(f, nR - wR, wR);
                if (j >= kLastSwitchFrame) {
                    phase = SwitchPhase::Idle;
                    counter = 0;
                    active = 1 - active;
                    // The incoming core keeps running with the settings made
                    // for its own rate for the rest of this block.
                    std::swap(activeSettings, otherSettings);
                }
            } else if (j >= kWarmUpFrames - 1) {
                // End of the warm-up: its filters are primed; take over the
                // detector and gain state once more so the fade starts level.
                incoming.copyChannelState(cores[active]);
                phase = SwitchPhase::Crossfade;
            }
        }

        // The dry path: raw input delayed by the wet path's latency.
        dryL[dryPos] = xL;
        dryR[dryPos] = xR;
        const int32_t dryRead = (dryPos - kCoreLatencyFrames) & 63;
        const float dL = dryL[dryRead];
        const float dR = dryR[dryRead];
        dryPos = (dryPos + 1) & 63;

        const float gL = dL * inputGain;
        const float gR = dR * inputGain;
        const float shapedL = std::fma(mix, wL - gL, gL) * outputGain;
        const float shapedR = std::fma(mix, wR - gR, gR) * outputGain;
        outL[i] = std::fma(power, shapedL - dL, dL);
        outR[i] = std::fma(power, shapedR - dR, dR);
    }

    smoothOutputGain = smooth[0];
    smoothInputGain = smooth[1];
    smoothMix = smooth[2];
    smoothPower = smooth[3];
    blockGrMax = grMax;
    activeCore = active;
    switchPhase = phase;
    switchCounter = counter;
    dryDelay[0].writePos = dryPos;
    dryDelay[1].writePos = dryPos;

    // A non-finite input sample would otherwise stay in a core's feedback
    // loop (detector, DC blocker) for good and silence it forever. Finite
    // audio never gets here; the dry ring lets the bad sample pass once.
    if (!cores[activeCore].stateIsFinite()) cores[activeCore].reset();
    if (switchPhase != SwitchPhase::Idle && !cores[1 - activeCore].stateIsFinite()) {
        cores[1 - activeCore].reset();
    }

    updateMeter(n);

    if (announcePending) {
        announcePending = false;
        for (int32_t index = 0; index < kNumParams; ++index) {
            if (index != kGrMeter) automateParameter(index);
        }
    }
}

void PluginTarnComp::updateMeter(int32_t frames) {
    // Ballistics: one step per block toward the block's largest gain
    // reduction, with a time constant that does not depend on the block size.
    const float target = switchOn(kPower) ? blockGrMax : 0.0f;
    const float k = 1.0f - std::exp(static_cast<float>(frames) / (-kMeterSeconds * dspSampleRate));
    float reading = std::fma(k, target - meterGrDb, meterGrDb);
    // Written so that a reading that is not a number falls back to 0.
    if (!(reading >= 0.0f)) reading = 0.0f;
    if (reading > kMeterRangeDb) reading = kMeterRangeDb;
    meterGrDb = reading;

    // Reports come at most once per meterInterval, counted in whole blocks.
    const int64_t countdown = static_cast<int64_t>(meterCountdown) - frames;
    if (countdown > 0) {
        meterCountdown = static_cast<int32_t>(countdown);
        return;
    }
    if (switchOn(kBrokenMeter)) {
        // Held: the countdown stays due (at or below 0) but is kept from
        // running out of range however long the hold lasts.
        meterCountdown = static_cast<int32_t>(std::max<int64_t>(countdown, -meterInterval));
        return;
    }
    meterCountdown = meterInterval;
    if (std::fabs(meterGrDb - meterSentGrDb) < kMeterReportStepDb) return;
    meterSentGrDb = meterGrDb;
    storeNormalized(kGrMeter, meterGrDb / kMeterRangeDb);
    automateParameter(kGrMeter);
}

}  // namespace tarn
