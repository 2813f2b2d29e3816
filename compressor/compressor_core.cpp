#include "compressor/compressor_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

// The constants and the gain computer, shared with the signal kernels.
#include "compressor/gain_computer.h"

namespace tarn {

namespace {

// Gain stage, saturator, DC blocker, side-chain filter and envelope of one
// channel. Returns the DC blocker's output; the side chain only feeds the
// detector. Each expression is evaluated as written, left to right.
float processChannel(ChannelState& state, float input, const BlockSettings& settings) {
    state.gain = state.gain + state.gainStep;
    const float x = input * state.gain;
    const float u = std::fma(kSaturatorEvenAmount * x, x, x);
    float y = u / (1.0f + kSaturatorSoftness * std::fabs(u));
    // Past the float range the quotient has no value; the saturator is then
    // at its limit. A NaN input stays a NaN.
    if (std::isnan(y) && !std::isnan(x)) y = kSaturatorLimit;

    const float d = (y - state.satPrevOut) + settings.dcCoeff * state.dcPrevOut;
    state.satPrevOut = y;
    state.dcPrevOut = d;

    float side = d;
    if (settings.hpfOn) {
        side = settings.hpfCoeff * (d + state.hpfPrevOut - state.hpfPrevIn);
        state.hpfPrevIn = d;
        state.hpfPrevOut = side;
    }

    const float rectified = std::fabs(side);
    const float coeff = rectified > state.envelope ? settings.attackCoeff : settings.releaseCoeff;
    state.envelope = state.envelope + coeff * (rectified - state.envelope);
    return d;
}

}  // namespace

CompressorCore::CompressorCore() {
    // The taps do not depend on the rate: design once and share them.
    upsampler[0].design();
    const HalfbandFilter& designed = upsampler[0];
    for (HalfbandFilter* filter : {&upsampler[1], &downsampler[0], &downsampler[1]}) {
        filter->copyTaps(designed);
    }
}

void CompressorCore::compressFrame(float in1, float in2, const BlockSettings& settings,
                                   float* grMax, float& out1, float& out2) {
    if (detectorPhase == 0) {
        // Runs on the envelopes the previous call left behind.
        float gr1 = gainReductionDb(channel[0].envelope, settings.thresholdDb);
        float gr2 = gainReductionDb(channel[1].envelope, settings.thresholdDb);
        if (settings.stereoMode == StereoMode::Link) {
            gr1 = gr2 = larger(gr1, gr2);
        }
        const float gr[2] = {gr1, gr2};
        for (int c = 0; c < 2; ++c) {
            channel[c].gainStep = (targetGain(gr[c]) - channel[c].gain) * kGlideStep;
        }
        const float largestGr = larger(gr1, gr2);
        if (grMax != nullptr && largestGr > *grMax) *grMax = largestGr;
    }
    detectorPhase = detectorPhase >= kLastDetectorPhase ? 0 : detectorPhase + 1;

    out1 = processChannel(channel[0], in1, settings);
    out2 = processChannel(channel[1], in2, settings);
}

void CompressorCore::processFrame(float in1, float in2, const BlockSettings& settings, float* grMax,
                                  float& out1, float& out2) {
    float r1;
    float r2;
    if (oversample != 0) {
        float a0, a1, b0, b1;
        upsampler[0].upsample(in1, a0, a1);
        upsampler[1].upsample(in2, b0, b1);
        float p1, p2, q1, q2;
        compressFrame(a0, b0, settings, grMax, p1, p2);
        compressFrame(a1, b1, settings, grMax, q1, q2);
        r1 = downsampler[0].downsample(p1, q1);
        r2 = downsampler[1].downsample(p2, q2);
    } else {
        compressFrame(in1, in2, settings, grMax, r1, r2);
    }

    // The encoder ahead of the core halves, so the decoder does not scale.
    float d1 = r1;
    float d2 = r2;
    if (settings.stereoMode == StereoMode::MidSide) {
        d1 = r1 + r2;
        d2 = r1 - r2;
    }

    // The two half-band filters already delay by 31 host frames; without
    // them the ring supplies the same delay.
    const int32_t delayFrames = oversample != 0 ? 0 : kCoreLatencyFrames;
    out1 = latency[0].process(d1, delayFrames);
    out2 = latency[1].process(d2, delayFrames);
}

void CompressorCore::reset() {
    channel[0] = ChannelState{};
    channel[1] = ChannelState{};
    for (HalfbandFilter& filter : upsampler) filter.resetHistory();
    for (HalfbandFilter& filter : downsampler) filter.resetHistory();
    latency[0].reset();
    latency[1].reset();
    detectorPhase = 0;
}

void CompressorCore::copyChannelState(const CompressorCore& source) {
    for (int c = 0; c < 2; ++c) {
        channel[c] = source.channel[c];
        // The glide belongs to the source's gain computer; this core's own
        // computer runs on its next call and sets a new one.
        channel[c].gainStep = 0.0f;
    }
    detectorPhase = 0;
}

bool CompressorCore::stateIsFinite() const {
    // An infinity or a NaN has every exponent bit set. One pass over the
    // bits of both channel states, without a branch per value: it runs on
    // both cores after every block.
    static_assert(sizeof channel == 14 * sizeof(uint32_t), "seven floats per channel");
    uint32_t words[14];
    std::memcpy(words, channel, sizeof words);
    uint32_t nonFinite = 0;
    for (const uint32_t word : words) nonFinite |= (~word & 0x7f800000u) == 0 ? 1u : 0u;
    return nonFinite == 0;
}

}  // namespace tarn
