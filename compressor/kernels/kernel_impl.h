// The hot loop shared by every kernel. Each kernel's unit includes this file
// inside an anonymous namespace, after defining for its instruction set:
//   Pair      a GCC vector of floats; lanes 0 and 1 carry channel 1 and 2
//             (further lanes, where the vector is wider, carry nothing)
//   Quad      a GCC vector of four floats: the four smoothed controls
//   PairMask  the integer vector that comparisons of two Pairs give
//   fusedPair(a, b, c), fusedQuad(a, b, c)   a * b + c rounded once, per lane
// Everything here therefore has internal linkage, so no inline copy compiled
// for one instruction set can be picked by the linker for another kernel.
// Nothing from the standard library is used for the same reason: only
// compiler builtins and the C library's out-of-line log10f and powf.
//
// Every channel's arithmetic is the compressor's per-frame arithmetic
// (CompressorCore::compressFrame, processFrame and the block processor's
// frame step), operation for operation and in the same order, with the two
// channels side by side in the lanes. Lane arithmetic rounds exactly like
// scalar arithmetic, so the samples are the same bit for bit.
//
// Needs CompressorCore, BlockSettings, FrameSpan (signal_kernel.h) and
// <cstdint> to be visible before inclusion.

constexpr float kSilenceEnvelope = 1e-6f;
constexpr float kSilenceDb = -120.0f;
constexpr float kKneeHalfWidthDb = 6.0f;
constexpr float kKneeDenominator = 24.0f;
constexpr float kRatioSlope = 0.125f;
constexpr float kMaxRatioFactor = 3.0f;
constexpr float kMaxGainReductionDb = 30.0f;
constexpr float kGlideStep = 0.125f;
constexpr int32_t kLastDetectorPhase = 7;
constexpr float kSaturatorEvenAmount = 0.06f;
constexpr float kSaturatorSoftness = 0.12f;
constexpr float kLargestFinite = 0x1.fffffep127f;
constexpr int32_t kDryReadOffset = 64 - 31;  // 31 frames back in a 64-slot ring
constexpr int32_t kCrossfadeFrames = 512;

inline Pair pairOf(float first, float second) {
    Pair p = {};
    p[0] = first;
    p[1] = second;
    return p;
}

inline Pair splat(float value) {
    Pair p = {};
    p[0] = value;
    p[1] = value;
    return p;
}

// fabs of each lane: the sign bit cleared.
// (A cast between vectors of one size keeps the bits.)
inline Pair clearSign(Pair v) {
    return (Pair)((PairMask)v & 0x7fffffff);
}

// Keeps a sample within the finite range; a NaN stays a NaN.
inline Pair limitRange(Pair v) {
    v = v > kLargestFinite ? splat(kLargestFinite) : v;
    return v < -kLargestFinite ? splat(-kLargestFinite) : v;
}

// Lane 0 of `first`, lane 1 of `second`.
inline Pair blendLanes(Pair first, Pair second) {
    return pairOf(first[0], second[1]);
}

// (c1 + c2, c1 - c2) of the lanes (c1, c2): the mid/side sum and difference.
inline Pair sumAndDifference(Pair v) {
    const Pair swapped = pairOf(v[1], v[0]);
    return blendLanes(v + swapped, swapped - v);
}

// The same selection as std::max and std::min, NaN cases included.
inline float larger(float a, float b) {
    return (a < b) ? b : a;
}
inline float smaller(float a, float b) {
    return (b < a) ? b : a;
}

float gainReductionDb(float envelope, float thresholdDb) {
    const float levelDb =
        envelope > kSilenceEnvelope ? 20.0f * __builtin_log10f(envelope) : kSilenceDb;
    const float excessDb = levelDb - thresholdDb;
    float kneeDb;
    if (excessDb <= -kKneeHalfWidthDb) {
        kneeDb = 0.0f;
    } else if (excessDb < kKneeHalfWidthDb) {
        const float fromKneeStart = excessDb + kKneeHalfWidthDb;
        kneeDb = fromKneeStart * fromKneeStart / kKneeDenominator;
    } else {
        kneeDb = excessDb;
    }
    const float ratio = smaller(larger(1.0f + kRatioSlope * kneeDb, 1.0f), kMaxRatioFactor);
    return smaller(larger(kneeDb * ratio, 0.0f), kMaxGainReductionDb);
}

// powf(10, -0) is exactly 1, so no reduction needs no call.
inline float targetGain(float grDb) {
    return grDb == 0.0f ? 1.0f : __builtin_powf(10.0f, grDb * -0.05f);
}

// One core's coefficients for a span, spread over the lanes.
struct CoreCoefficients {
    Pair attack;
    Pair release;
    Pair hpf;
    Pair dc;
    float thresholdDb;
    bool hpfOn;
    bool link;
    bool midSide;

    explicit CoreCoefficients(const BlockSettings& s)
        : attack(splat(s.attackCoeff)),
          release(splat(s.releaseCoeff)),
          hpf(splat(s.hpfCoeff)),
          dc(splat(s.dcCoeff)),
          thresholdDb(s.thresholdDb),
          hpfOn(s.hpfOn),
          link(s.stereoMode == StereoMode::Link),
          midSide(s.stereoMode == StereoMode::MidSide) {}
};

// A core's state in registers for the length of a span.
template <bool kOversampled>
struct CoreRun {
    CompressorCore& core;
    const CoreCoefficients c;
    float* const grMax;  // null: this core's reductions are not tracked
    float grLargest;
    Pair hpfPrevIn, hpfPrevOut, envelope, gain, gainStep, satPrevOut, dcPrevOut;
    int32_t phase;
    float* const ring1;
    float* const ring2;
    int32_t ringPos;

    CoreRun(CompressorCore& target, const BlockSettings& settings, float* largestGr)
        : core(target),
          c(settings),
          grMax(largestGr),
          grLargest(largestGr != nullptr ? *largestGr : 0.0f),
          hpfPrevIn(pairOf(target.channel[0].hpfPrevIn, target.channel[1].hpfPrevIn)),
          hpfPrevOut(pairOf(target.channel[0].hpfPrevOut, target.channel[1].hpfPrevOut)),
          envelope(pairOf(target.channel[0].envelope, target.channel[1].envelope)),
          gain(pairOf(target.channel[0].gain, target.channel[1].gain)),
          gainStep(pairOf(target.channel[0].gainStep, target.channel[1].gainStep)),
          satPrevOut(pairOf(target.channel[0].satPrevOut, target.channel[1].satPrevOut)),
          dcPrevOut(pairOf(target.channel[0].dcPrevOut, target.channel[1].dcPrevOut)),
          phase(target.detectorPhase),
          ring1(target.latency[0].buffer),
          ring2(target.latency[1].buffer),
          ringPos(target.latency[0].writePos) {}

    void store() {
        const Pair* fields[7] = {&hpfPrevIn, &hpfPrevOut, &envelope,  &gain,
                                 &gainStep,  &satPrevOut, &dcPrevOut};
        for (int ch = 0; ch < 2; ++ch) {
            ChannelState& s = core.channel[ch];
            float* out[7] = {&s.hpfPrevIn, &s.hpfPrevOut, &s.envelope, &s.gain,
                             &s.gainStep,  &s.satPrevOut, &s.dcPrevOut};
            for (int f = 0; f < 7; ++f) *out[f] = (*fields[f])[ch];
        }
        core.detectorPhase = phase;
        core.latency[0].writePos = ringPos;
        core.latency[1].writePos = ringPos;
        if (grMax != nullptr) *grMax = grLargest;
    }

    void computeGain() {
        float gr1 = gainReductionDb(envelope[0], c.thresholdDb);
        float gr2 = gainReductionDb(envelope[1], c.thresholdDb);
        float target1;
        float target2;
        if (c.link) {
            gr1 = gr2 = larger(gr1, gr2);
            target1 = target2 = targetGain(gr1);
        } else {
            target1 = targetGain(gr1);
            target2 = targetGain(gr2);
        }
        gainStep = (pairOf(target1, target2) - gain) * kGlideStep;
        const float largest = larger(gr1, gr2);
        if (largest > grLargest) grLargest = largest;
    }

    // compressFrame for both channels at once.
    Pair compress(Pair in) {
        if (phase == 0) computeGain();
        phase = phase >= kLastDetectorPhase ? 0 : phase + 1;

        gain = gain + gainStep;
        const Pair x = in * gain;
        const Pair u = fusedPair(kSaturatorEvenAmount * x, x, x);
        Pair y = u / (1.0f + kSaturatorSoftness * clearSign(u));
        // Past the float range the quotient has no value (infinity over
        // infinity); the saturator is then at its limit.
        y = (y != y) & (x == x) ? splat(kSaturatorLimit) : y;

        const Pair d = (y - satPrevOut) + c.dc * dcPrevOut;
        satPrevOut = y;
        dcPrevOut = d;

        Pair side = d;
        if (c.hpfOn) {
            side = c.hpf * (d + hpfPrevOut - hpfPrevIn);
            hpfPrevIn = d;
            hpfPrevOut = side;
        }
        const Pair rectified = clearSign(side);
        const Pair coeff = rectified > envelope ? c.attack : c.release;
        envelope = envelope + coeff * (rectified - envelope);
        return d;
    }

    // processFrame: host-rate frame in, aligned host-rate frame out.
    Pair frame(Pair in) {
        Pair r;
        if (kOversampled) {
            float a0, a1, b0, b1;
            core.upsampler[0].upsample(in[0], a0, a1);
            core.upsampler[1].upsample(in[1], b0, b1);
            const Pair p = compress(pairOf(a0, b0));
            const Pair q = compress(pairOf(a1, b1));
            r = pairOf(core.downsampler[0].downsample(p[0], q[0]),
                       core.downsampler[1].downsample(p[1], q[1]));
        } else {
            r = compress(in);
        }
        if (c.midSide) r = sumAndDifference(r);

        // The half-band filters delay by 31 frames already; without them
        // the ring does.
        ring1[ringPos] = r[0];
        ring2[ringPos] = r[1];
        if (!kOversampled) {
            const int32_t readPos = (ringPos + kDryReadOffset) & 63;
            r = pairOf(ring1[readPos], ring2[readPos]);
        }
        ringPos = (ringPos + 1) & 63;
        return r;
    }
};

// Neither core in a span (see FrameSpan): the incoming core, when there is
// one, runs at the other rate.
template <bool kHeardOversampled, SpanPhase kPhase, bool kGliding, bool kExactBypass>
void runSpan(const FrameSpan& span) {
    CoreRun<kHeardOversampled> heard(*span.heard, *span.heardSettings, span.grMax);
    CoreRun<!kHeardOversampled> incoming(kPhase == SpanPhase::HeardOnly ? *span.heard
                                                                        : *span.incoming,
                                         kPhase == SpanPhase::HeardOnly ? *span.heardSettings
                                                                        : *span.incomingSettings,
                                         nullptr);
    Quad smoothed = {span.smoothed[0], span.smoothed[1], span.smoothed[2], span.smoothed[3]};
    const Quad targets = {span.targets[0], span.targets[1], span.targets[2], span.targets[3]};
    const Quad smoothCoeff = {span.smoothCoeff, span.smoothCoeff, span.smoothCoeff,
                              span.smoothCoeff};
    float* const dry1 = span.dryDelay[0].buffer;
    float* const dry2 = span.dryDelay[1].buffer;
    int32_t dryPos = span.dryDelay[0].writePos;
    int32_t fade = span.fadePosition;
    const bool midSide = span.midSide;
    const float* const inL = span.inL;
    const float* const inR = span.inR;
    float* const outL = span.outL;
    float* const outR = span.outR;

    for (int32_t i = 0; i < span.frames; ++i) {
        if (kGliding) smoothed = fusedQuad(smoothCoeff, targets - smoothed, smoothed);
        const Pair outputGain = splat(smoothed[0]);
        const Pair inputGain = splat(smoothed[1]);
        const Pair mix = splat(smoothed[2]);
        const Pair power = splat(smoothed[3]);

        // Both inputs are read before either output is written (in place).
        const Pair x = pairOf(inL[i], inR[i]);
        Pair coreIn = limitRange(x * inputGain);
        if (midSide) coreIn = limitRange(sumAndDifference(coreIn) * 0.5f);

        Pair wet = heard.frame(coreIn);
        if (kPhase != SpanPhase::HeardOnly) {
            const Pair fresh = incoming.frame(coreIn);
            if (kPhase == SpanPhase::Crossfade) {
                const float f =
                    static_cast<float>(fade) / static_cast<float>(kCrossfadeFrames);
                ++fade;
                wet = fusedPair(splat(f), fresh - wet, wet);
            }
        }

        dry1[dryPos] = x[0];
        dry2[dryPos] = x[1];
        const int32_t dryRead = (dryPos + kDryReadOffset) & 63;
        const Pair dry = pairOf(dry1[dryRead], dry2[dryRead]);
        dryPos = (dryPos + 1) & 63;

        const Pair withGain = limitRange(dry * inputGain);
        Pair mixed = fusedPair(mix, wet - withGain, withGain);
        Pair out;
        if (kExactBypass) {
            // At mix 0 or power off the result is the dry signal exactly,
            // whatever the wet path holds; where the wet path is finite the
            // formula already gives it (signed zeros included) and is kept.
            mixed = (mix == 0.0f) & (mixed != mixed) ? withGain : mixed;
            out = fusedPair(power, mixed * outputGain - dry, dry);
            out = (power == 0.0f) & (out != out) ? dry : out;
        } else {
            out = fusedPair(power, mixed * outputGain - dry, dry);
        }
        outL[i] = out[0];
        outR[i] = out[1];
    }

    heard.store();
    if (kPhase != SpanPhase::HeardOnly) incoming.store();
    for (int lane = 0; lane < 4; ++lane) span.smoothed[lane] = smoothed[lane];
    span.dryDelay[0].writePos = dryPos;
    span.dryDelay[1].writePos = dryPos;
}

template <bool kHeardOversampled, SpanPhase kPhase>
void runSpanWithControls(const FrameSpan& span) {
    const bool exactBypass = span.smoothed[2] == 0.0f || span.targets[2] == 0.0f ||
                             span.smoothed[3] == 0.0f || span.targets[3] == 0.0f;
    if (span.gliding) {
        if (exactBypass) {
            runSpan<kHeardOversampled, kPhase, true, true>(span);
        } else {
            runSpan<kHeardOversampled, kPhase, true, false>(span);
        }
    } else if (exactBypass) {
        runSpan<kHeardOversampled, kPhase, false, true>(span);
    } else {
        runSpan<kHeardOversampled, kPhase, false, false>(span);
    }
}

template <bool kHeardOversampled>
void runSpanInPhase(const FrameSpan& span) {
    switch (span.phase) {
        case SpanPhase::HeardOnly:
            runSpanWithControls<kHeardOversampled, SpanPhase::HeardOnly>(span);
            break;
        case SpanPhase::WarmUp:
            runSpanWithControls<kHeardOversampled, SpanPhase::WarmUp>(span);
            break;
        case SpanPhase::Crossfade:
            runSpanWithControls<kHeardOversampled, SpanPhase::Crossfade>(span);
            break;
    }
}

void processSpan(const FrameSpan& span) {
    if (span.frames <= 0) return;
    if (span.heard->oversample != 0) {
        runSpanInPhase<true>(span);
    } else {
        runSpanInPhase<false>(span);
    }
}
