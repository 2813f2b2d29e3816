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
// Host frames an oversampled span processes per stage (stack buffers).
constexpr int32_t kChunkFrames = 64;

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

// fabs of each lane: the sign bit cleared (a cast between vectors of one
// size keeps the bits).
inline Pair clearSign(Pair v) {
    return (Pair)((PairMask)v & 0x7fffffff);
}

// Keeps a sample within the finite range; a NaN stays a NaN. A kernel may
// bring its own (with the instruction set's minimum and maximum) by
// defining KERNEL_LIMIT_RANGE.
#ifndef KERNEL_LIMIT_RANGE
inline Pair limitRange(Pair v) {
    v = v > kLargestFinite ? splat(kLargestFinite) : v;
    return v < -kLargestFinite ? splat(-kLargestFinite) : v;
}
#endif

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
        const Pair* fields[7] = {&hpfPrevIn, &hpfPrevOut, &envelope, &gain,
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

    // `count` consecutive compressFrame calls: body(k) makes the k-th. The
    // gain computer runs before the call that finds the phase at 0, as in
    // compressFrame; the calls between two runs go without a check.
    template <typename Body>
    void calls(int32_t count, Body&& body) {
        int32_t k = 0;
        while (k < count) {
            if (phase == 0) computeGain();
            int32_t stop = k + (kLastDetectorPhase + 1 - phase);
            if (stop > count) stop = count;
            phase = (phase + (stop - k)) & kLastDetectorPhase;
            for (; k < stop; ++k) body(k);
        }
    }

    // The rest of compressFrame for both channels at once, after the gain
    // computer and the phase step.
    Pair compress(Pair in) {
        gain = gain + gainStep;
        const Pair x = in * gain;
        const Pair u = fusedPair(kSaturatorEvenAmount * x, x, x);
        Pair y = u / (1.0f + kSaturatorSoftness * clearSign(u));
        // Past the float range the quotient has no value (infinity over
        // infinity); the saturator is then at its limit.
        y = ((y != y) & (x == x)) ? splat(kSaturatorLimit) : y;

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

    // Mid/side decode and the latency ring of processFrame, on the core's
    // host-rate result.
    Pair align(Pair r) {
        if (c.midSide) r = sumAndDifference(r);
        // The half-band filters delay by 31 frames already; without them
        // the ring does. An oversampled core's ring (delay 0) is never read
        // before the core is reset, so it is left alone.
        if (!kOversampled) {
            ring1[ringPos] = r[0];
            ring2[ringPos] = r[1];
            const int32_t readPos = (ringPos + kDryReadOffset) & 63;
            r = pairOf(ring1[readPos], ring2[readPos]);
            ringPos = (ringPos + 1) & 63;
        }
        return r;
    }

    // processFrame for `frames` host-rate frames (one array per channel, at
    // most kChunkFrames). Oversampled, the half-band filters run across the
    // whole run, each output summed as a lone call would sum it, and the
    // core runs serially in between: the same order of operations per
    // channel as frame after frame.
    void run(const float* in1, const float* in2, float* out1, float* out2, int32_t frames) {
        if (kOversampled) {
            float doubled1[2 * kChunkFrames];
            float doubled2[2 * kChunkFrames];
            core.upsampler[0].upsampleBlock(in1, doubled1, frames);
            core.upsampler[1].upsampleBlock(in2, doubled2, frames);
            calls(2 * frames, [&](int32_t j) {
                const Pair r = compress(pairOf(doubled1[j], doubled2[j]));
                doubled1[j] = r[0];
                doubled2[j] = r[1];
            });
            core.downsampler[0].downsampleBlock(doubled1, out1, frames);
            core.downsampler[1].downsampleBlock(doubled2, out2, frames);
            if (c.midSide) {
                for (int32_t i = 0; i < frames; ++i) {
                    const Pair r = align(pairOf(out1[i], out2[i]));
                    out1[i] = r[0];
                    out2[i] = r[1];
                }
            }
        } else {
            calls(frames, [&](int32_t i) {
                const Pair r = align(compress(pairOf(in1[i], in2[i])));
                out1[i] = r[0];
                out2[i] = r[1];
            });
        }
    }
};

// The per-frame work around the cores: the smoothed controls, input gain
// and mid/side encoding ahead of them, and the crossfade, dry path, mix,
// volume and power behind them.
template <SpanPhase kPhase, bool kGliding, bool kExactBypass>
struct FrameStep {
    Quad smoothed;
    const Quad targets;
    const Quad smoothCoeff;
    float* const dry1;
    float* const dry2;
    int32_t dryPos;
    int32_t fade;
    const bool midSide;

    explicit FrameStep(const FrameSpan& span)
        : smoothed{span.smoothed[0], span.smoothed[1], span.smoothed[2], span.smoothed[3]},
          targets{span.targets[0], span.targets[1], span.targets[2], span.targets[3]},
          smoothCoeff{span.smoothCoeff, span.smoothCoeff, span.smoothCoeff, span.smoothCoeff},
          dry1(span.dryDelay[0].buffer),
          dry2(span.dryDelay[1].buffer),
          dryPos(span.dryDelay[0].writePos),
          fade(span.fadePosition),
          midSide(span.midSide) {}

    void store(const FrameSpan& span) const {
        for (int lane = 0; lane < 4; ++lane) span.smoothed[lane] = smoothed[lane];
        span.dryDelay[0].writePos = dryPos;
        span.dryDelay[1].writePos = dryPos;
    }

    // Advances the controls by one frame; returns what the cores get.
    Pair enter(Pair x) {
        if (kGliding) smoothed = fusedQuad(smoothCoeff, targets - smoothed, smoothed);
        Pair coreIn = limitRange(x * splat(smoothed[1]));
        if (midSide) coreIn = limitRange(sumAndDifference(coreIn) * 0.5f);
        return coreIn;
    }

    // The output frame for the cores' results, with the controls of the
    // frame (`controls`, as enter left them).
    Pair leave(Pair x, Pair wet, Pair fresh, Quad controls) {
        const Pair outputGain = splat(controls[0]);
        const Pair inputGain = splat(controls[1]);
        const Pair mix = splat(controls[2]);
        const Pair power = splat(controls[3]);
        if (kPhase == SpanPhase::Crossfade) {
            const float f = static_cast<float>(fade) / static_cast<float>(kCrossfadeFrames);
            ++fade;
            wet = fusedPair(splat(f), fresh - wet, wet);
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
            mixed = ((mix == 0.0f) & (mixed != mixed)) ? withGain : mixed;
            out = fusedPair(power, mixed * outputGain - dry, dry);
            out = ((power == 0.0f) & (out != out)) ? dry : out;
        } else {
            out = fusedPair(power, mixed * outputGain - dry, dry);
        }
        return out;
    }
};

// A span with host-rate cores only: one pass, frame by frame.
template <SpanPhase kPhase, bool kGliding, bool kExactBypass>
void runHostRate(const FrameSpan& span) {
    CoreRun<false> heard(*span.heard, *span.heardSettings, span.grMax);
    FrameStep<kPhase, kGliding, kExactBypass> step(span);
    heard.calls(span.frames, [&](int32_t i) {
        // Both inputs are read before either output is written (in place).
        const Pair x = pairOf(span.inL[i], span.inR[i]);
        const Pair wet = heard.align(heard.compress(step.enter(x)));
        const Pair out = step.leave(x, wet, wet, step.smoothed);
        span.outL[i] = out[0];
        span.outR[i] = out[1];
    });
    heard.store();
    step.store(span);
}

// A span with an oversampled core (heard or incoming): in stages of up to
// kChunkFrames, so the half-band filters run across time.
template <bool kHeardOversampled, SpanPhase kPhase, bool kGliding, bool kExactBypass>
void runStaged(const FrameSpan& span) {
    constexpr bool kTwoCores = kPhase != SpanPhase::HeardOnly;
    CoreRun<kHeardOversampled> heard(*span.heard, *span.heardSettings, span.grMax);
    CoreRun<!kHeardOversampled> incoming(kTwoCores ? *span.incoming : *span.heard,
                                         kTwoCores ? *span.incomingSettings : *span.heardSettings,
                                         nullptr);
    FrameStep<kPhase, kGliding, kExactBypass> step(span);
    float coreIn1[kChunkFrames];
    float coreIn2[kChunkFrames];
    float wet1[kChunkFrames];
    float wet2[kChunkFrames];
    float fresh1[kChunkFrames];
    float fresh2[kChunkFrames];
    Quad controls[kChunkFrames];
    for (int32_t start = 0; start < span.frames; start += kChunkFrames) {
        const int32_t frames =
            span.frames - start < kChunkFrames ? span.frames - start : kChunkFrames;
        const float* const inL = span.inL + start;
        const float* const inR = span.inR + start;
        for (int32_t i = 0; i < frames; ++i) {
            const Pair in = step.enter(pairOf(inL[i], inR[i]));
            if (kGliding) controls[i] = step.smoothed;
            coreIn1[i] = in[0];
            coreIn2[i] = in[1];
        }
        heard.run(coreIn1, coreIn2, wet1, wet2, frames);
        if (kTwoCores) incoming.run(coreIn1, coreIn2, fresh1, fresh2, frames);
        float* const outL = span.outL + start;
        float* const outR = span.outR + start;
        for (int32_t i = 0; i < frames; ++i) {
            // The input is read again before the output of the same frame
            // is written, so processing in place is safe.
            const Pair x = pairOf(inL[i], inR[i]);
            const Pair w = pairOf(wet1[i], wet2[i]);
            const Pair f = kTwoCores ? pairOf(fresh1[i], fresh2[i]) : w;
            const Pair out = step.leave(x, w, f, kGliding ? controls[i] : step.smoothed);
            outL[i] = out[0];
            outR[i] = out[1];
        }
    }
    heard.store();
    if (kTwoCores) incoming.store();
    step.store(span);
}

template <bool kHeardOversampled, SpanPhase kPhase, bool kGliding, bool kExactBypass>
void runSpan(const FrameSpan& span) {
    if constexpr (!kHeardOversampled && kPhase == SpanPhase::HeardOnly) {
        runHostRate<kPhase, kGliding, kExactBypass>(span);
    } else {
        runStaged<kHeardOversampled, kPhase, kGliding, kExactBypass>(span);
    }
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
