// The hot loop shared by every kernel. Each kernel's unit includes this file
// inside an anonymous namespace, after gain_computer.h (at namespace scope)
// and after defining for its instruction set:
//   Pair      a GCC vector of floats; lanes 0 and 1 carry channel 1 and 2
//             (further lanes, where the vector is wider, carry nothing)
//   Quad      a GCC vector of four floats: the four smoothed controls
//   PairMask  the integer vector that comparisons of two Pairs give
//   fusedPair(a, b, c), fusedQuad(a, b, c)   a * b + c rounded once, per lane
// and may define, where a wider vector pays (KERNEL_BLOCK):
//   Block     a GCC vector of floats that carries consecutive frames of one
//             channel (Quad otherwise)
//   fusedBlock(a, b, c)   as above, for Blocks
//   limitBlock(v)         keeps each lane within the finite range, a NaN
//                         staying a NaN (KERNEL_LIMIT_BLOCK)
// and may ask for the oversampled core's filters inside its loop
// (KERNEL_FILTERS_IN_LOOP, for eight-lane Blocks; see there).
// Inside that anonymous namespace everything here has internal linkage, and
// the gain computer's inline functions are in the namespace of the unit's
// instruction set (instruction_set.h), so no copy compiled for one
// instruction set can be picked by the linker for another kernel.
// Nothing from the standard library is used for the same reason: only
// compiler builtins (the C library's powf only outside the gain computer's
// range, which it never leaves).
//
// Every channel's arithmetic is the compressor's per-frame arithmetic
// (CompressorCore::compressFrame, processFrame and the block processor's
// frame step), operation for operation and in the same order. The cores'
// feedback loops run frame by frame with the two channels side by side in
// the lanes; everything around them (input gain, mid/side, delays, mix,
// volume, power) has no feedback and runs on Blocks of consecutive frames.
// The feedback loops are latency-bound (the gain computer's logarithm and
// power sit on them every eighth frame) and leave the processor room for
// other work, but only for a few hundred instructions at a time: so the
// loop turns once a gain-computer period, and the Block work that fits
// (the mixer's without oversampling, the half-band filters' at 2x where the
// kernel asks for that) runs between the turns, in the chain's shadow.
// Lane arithmetic rounds exactly like scalar arithmetic, so the samples are
// the same bit for bit whichever way the work is cut.
//
// Needs gain_computer.h, CompressorCore, BlockSettings, FrameSpan (signal_kernel.h) and
// <cstdint> to be visible before inclusion.

constexpr float kLargestFinite = 0x1.fffffep127f;
constexpr int32_t kDelayFrames = kCoreLatencyFrames;   // the dry path's and the core's delay
constexpr int32_t kDryReadOffset = 64 - kDelayFrames;  // 31 frames back in a 64-slot ring
// Host frames a span processes per stage (stack buffers). A multiple of
// every kernel's Block width, so a stage's Blocks never pass its buffers.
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

// Every lane of a Pair set to `value`, however wide the vector is: one
// broadcast instruction, where splat's zeroed upper lanes take two inserts.
// (A template, so that only the initialiser of the Pair's width is built.)
template <typename Vector = Pair>
inline Vector fill(float value) {
    if constexpr (sizeof(Vector) == 4 * sizeof(float)) {
        return Vector{value, value, value, value};
    } else {
        return Vector{value, value};
    }
}

// Each lane's larger with +0; a NaN lane gives +0. On x86 one maxps, which
// gives its second operand where either is a NaN.
inline Pair atLeastZero(Pair v) {
#if defined(__x86_64__)
    return __builtin_ia32_maxps(v, Pair{});
#else
    const Pair zero = {};
    return v > zero ? v : zero;
#endif
}

// fabs of each lane: the sign bit cleared (a cast between vectors of one
// size keeps the bits).
inline Pair clearSign(Pair v) {
    return (Pair)((PairMask)v & 0x7fffffff);
}

#ifndef KERNEL_BLOCK
typedef Quad Block;
inline Block fusedBlock(Block a, Block b, Block c) {
    return fusedQuad(a, b, c);
}
#endif
typedef int32_t BlockInts __attribute__((vector_size(sizeof(Block))));
constexpr int32_t kBlockLanes = static_cast<int32_t>(sizeof(Block) / sizeof(float));
static_assert(kChunkFrames % kBlockLanes == 0, "stages end on a Block boundary");

inline Block broadcast(float value) {
    Block b;
    for (int32_t lane = 0; lane < kBlockLanes; ++lane) b[lane] = value;
    return b;
}

inline Block loadBlock(const float* from) {
    Block b;
    __builtin_memcpy(&b, from, sizeof b);
    return b;
}

inline void storeBlock(float* to, Block b) {
    __builtin_memcpy(to, &b, sizeof b);
}

#ifndef KERNEL_LIMIT_BLOCK
inline Block limitBlock(Block v) {
    const Block largest = broadcast(kLargestFinite);
    v = v > largest ? largest : v;
    return v < -largest ? -largest : v;
}
#endif

// Copies `frames` samples a Block at a time, the last few one by one, so
// that neither side is read or written past its end. (Runs this short cost
// less inline than as library calls.)
inline void copyFrames(float* to, const float* from, int32_t frames) {
    int32_t i = 0;
    for (; i + kBlockLanes <= frames; i += kBlockLanes) storeBlock(to + i, loadBlock(from + i));
    for (; i < frames; ++i) to[i] = from[i];
}

// Zeroes a stage buffer from `frames` to the end of its last Block, so that
// whole-Block arithmetic past the stage's end works on finite values. What
// it computes there is never written out.
inline void padToBlock(float* buffer, int32_t frames) {
    for (int32_t i = frames; i % kBlockLanes != 0; ++i) buffer[i] = 0.0f;
}

// A ring's 31 pending samples copied a Block at a time, the last Block
// overlapping the one before: exactly 31 samples, and whole Blocks only.
static_assert(kBlockLanes <= kDelayFrames, "the pending samples span a Block at least");
inline void copyPending(float* to, const float* from) {
    const int32_t lastBlock = kDelayFrames - kBlockLanes;
    for (int32_t i = 0; i < lastBlock; i += kBlockLanes) storeBlock(to + i, loadBlock(from + i));
    storeBlock(to + lastBlock, loadBlock(from + lastBlock));
}

// A ring read only 31 calls back gives back nothing older than its last 31
// samples, so the kernels keep those at its front, oldest first, with the
// next write going to slot 31: the same ring in meaning, read and written
// with a few whole Blocks instead of runs split where the ring wraps. (It
// stays a valid ring for LatencyDelay::process at delay 31.)
constexpr int32_t kFrontWritePos = kDelayFrames;

// The 31 samples the ring will give back next, oldest first: what its next
// 31 calls would read.
inline void readDelayed(const LatencyDelay& ring, float* to) {
    if (ring.writePos == kFrontWritePos) {
        copyPending(to, ring.buffer);
        return;
    }
    const int32_t first = (ring.writePos + kDryReadOffset) & 63;
    const int32_t before = 64 - first < kDelayFrames ? 64 - first : kDelayFrames;
    copyFrames(to, ring.buffer + first, before);
    copyFrames(to + before, ring.buffer, kDelayFrames - before);
}

// Leaves the ring as `frames` more calls would, given the stage's history:
// the 31 samples readDelayed took, then the stage's `frames` inputs. Its
// last 31 samples are the ring's pending ones from now on.
inline void writeRing(LatencyDelay& ring, const float* history, int32_t frames) {
    copyPending(ring.buffer, history + frames);
    ring.writePos = kFrontWritePos;
}

// Mid/side decode of a core's result, in place: (c1 + c2, c1 - c2).
inline void decodeMidSide(float* first, float* second, int32_t frames) {
    for (int32_t i = 0; i < frames; i += kBlockLanes) {
        const Block a = loadBlock(first + i);
        const Block b = loadBlock(second + i);
        storeBlock(first + i, a + b);
        storeBlock(second + i, a - b);
    }
}

// The oversampled core's half-band filters, written into its loop
// (KERNEL_FILTERS_IN_LOOP, where a kernel's unit asks for it). Their sums
// do not feed back, so they can run in the shadow of the feedback chain,
// but only where the processor sees both at once: a few hundred
// instructions apart, not a pass of thousands before and after the loop.
// So the filters work on both channels together, a Block holding both
// channels of kStereoFrames consecutive frames (L R L R ...), one Block of
// each direction between two stretches of the loop: calls of the filter's
// own block functions that short would each be one lone chain of 32
// additions behind a call. Each output is still summed tap by tap in the
// order of a lone per-sample call, so the samples are the same bit for bit.
//
// Only the eight-lane Blocks of AVX2 are measured to win this way (on
// x86-64 the four-lane SSE2 kernel ran its filters slower in the loop than
// as passes); the other kernels run the filter's own passes before and
// after the loop.
#if defined(KERNEL_FILTERS_IN_LOOP)
constexpr int32_t kStereoFrames = kBlockLanes / 2;
constexpr int32_t kTapSpan = HalfbandFilter::kTapSpan;
constexpr int32_t kCentreSpan = HalfbandFilter::kCentreSpan;
static_assert(kBlockLanes == 8, "the shuffles below are written for eight lanes");
static_assert(kBlockLanes <= HalfbandFilter::kMaxLanes, "a row of laneTaps fills a Block");

// (The shuffles below are __builtin_shufflevector, which GCC from 12 on
// and clang both take.)

// Stores the 64-bit units (one stereo sample each) of a and b taken in
// turns: a's first, b's first, a's second, b's second, and so on.
inline void storePairsInTurn(float* to, Block a, Block b) {
    storeBlock(to, __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11));
    storeBlock(to + kBlockLanes, __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15));
}

// Stereo frames (L R L R ...) as the first channel's samples, then the
// second's.
inline Block channelsApart(Block v) {
    return __builtin_shufflevector(v, v, 0, 2, 4, 6, 1, 3, 5, 7);
}

// A stereo sample into lanes 0 and 1 of a Pair (lanes 2 and 3 zero), and
// back. The pair is loaded as one double, the upper half zeroed by the
// load itself: filling a zeroed Pair through memory would stall the load
// on two stores that cannot be forwarded to it.
static_assert(sizeof(Pair) == 4 * sizeof(float), "a Pair of four lanes");
inline Pair loadStereo(const float* from) {
    typedef double TwoDoubles __attribute__((vector_size(2 * sizeof(double))));
    double both;
    __builtin_memcpy(&both, from, sizeof both);
    const TwoDoubles wide = {both, 0.0};
    return (Pair)wide;
}

inline void storeStereo(float* to, Pair p) {
    __builtin_memcpy(to, &p, 2 * sizeof(float));
}

// n samples of two channels as n stereo pairs (L R L R ...), a Block of
// each channel at a time, and back.
inline void toStereo(const float* first, const float* second, float* to, int32_t n) {
    int32_t i = 0;
    for (; i + kBlockLanes <= n; i += kBlockLanes) {
        const Block a = loadBlock(first + i);
        const Block b = loadBlock(second + i);
        storeBlock(to + 2 * i, __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
        storeBlock(to + 2 * i + kBlockLanes,
                   __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (; i < n; ++i) {
        to[2 * i] = first[i];
        to[2 * i + 1] = second[i];
    }
}

inline void fromStereo(const float* from, float* first, float* second, int32_t n) {
    int32_t i = 0;
    for (; i + kBlockLanes <= n; i += kBlockLanes) {
        const Block a = loadBlock(from + 2 * i);
        const Block b = loadBlock(from + 2 * i + kBlockLanes);
        storeBlock(first + i, __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14));
        storeBlock(second + i, __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15));
    }
    for (; i < n; ++i) {
        first[i] = from[2 * i];
        second[i] = from[2 * i + 1];
    }
}

// One oversampled stage's filters, both channels side by side. The
// histories are linear, oldest first, as in HalfbandFilter: the remembered
// inputs, then the stage's. Frame i of the stage is at kTapSpan + i in the
// interpolator's history and the decimator's even phase (z0), and at
// kCentreSpan + i in its odd phase (z1); every entry is a stereo pair.
struct StereoHalfband {
    // The taps, coeff[k] in every lane (both directions have the same).
    const float (*taps)[HalfbandFilter::kMaxLanes];
    float up[2 * (kTapSpan + kChunkFrames)];
    float even[2 * (kTapSpan + kChunkFrames)];
    float odd[2 * (kCentreSpan + kChunkFrames)];
    // The core's input: core sample j is the stereo pair at 2 j.
    float doubled[2 * 2 * kChunkFrames];

    // Takes over the four filters' remembered samples and the stage's
    // `frames` inputs; frames up to `covered` (whole Blocks) are zeros, so
    // that whole-Block sums past the stage's end work on finite values.
    void take(const CompressorCore& core, const float* in1, const float* in2, int32_t frames,
              int32_t covered) {
        taps = core.upsampler[0].laneTaps;
        const HalfbandFilter* const u = core.upsampler;
        const HalfbandFilter* const d = core.downsampler;
        toStereo(u[0].upHistory + u[0].upStart, u[1].upHistory + u[1].upStart, up, kTapSpan);
        toStereo(d[0].downEven + d[0].downStart, d[1].downEven + d[1].downStart, even, kTapSpan);
        toStereo(d[0].downOdd + d[0].downStart, d[1].downOdd + d[1].downStart, odd, kCentreSpan);
        float* const fresh = up + 2 * kTapSpan;
        toStereo(in1, in2, fresh, frames);
        for (int32_t i = 2 * frames; i < 2 * covered; ++i) fresh[i] = 0.0f;
    }

    // Hands the last remembered samples back to the four filters, at the
    // front of their histories.
    void give(CompressorCore& core, int32_t frames) const {
        HalfbandFilter* const u = core.upsampler;
        HalfbandFilter* const d = core.downsampler;
        fromStereo(up + 2 * frames, u[0].upHistory, u[1].upHistory, kTapSpan);
        fromStereo(even + 2 * frames, d[0].downEven, d[1].downEven, kTapSpan);
        fromStereo(odd + 2 * frames, d[0].downOdd, d[1].downOdd, kCentreSpan);
        for (int c = 0; c < 2; ++c) {
            u[c].upStart = 0;
            d[c].downStart = 0;
        }
    }

    // Where the core's result for core sample j goes: the decimator's even
    // or odd phase.
    __attribute__((always_inline)) float* result(int32_t j) {
        return (j & 1) != 0 ? odd + 2 * (kCentreSpan + (j >> 1)) : even + 2 * (kTapSpan + (j >> 1));
    }

    // The two halves of the work below. The interpolator's sums: gain 2,
    // the odd taps make y0, and the centre tap 0.5 times 2 makes y1 a plain
    // copy of the input 15 samples earlier; both become core samples
    // 2 first onwards. The decimator's sums start with the centre term, the
    // z1 sixteen pairs earlier, then add the taps over the z0 of this and
    // the 31 previous pairs.
    __attribute__((always_inline)) void storeInterpolated(int32_t first, Block acc) {
        const Block y0 = 2.0f * acc;
        const Block y1 = loadBlock(up + 2 * (kTapSpan + first - 15));
        float* const to = doubled + 4 * first;
        storePairsInTurn(to, y0, y1);
    }

    __attribute__((always_inline)) Block centreTerm(int32_t first) const {
        return 0.5f * loadBlock(odd + 2 * first);
    }

    __attribute__((always_inline)) static void storeDecimated(int32_t first, Block acc, float* out1,
                                                              float* out2) {
        const Block apart = channelsApart(acc);
        __builtin_memcpy(out1 + first, &apart, kStereoFrames * sizeof(float));
        __builtin_memcpy(out2 + first, reinterpret_cast<const float*>(&apart) + kStereoFrames,
                         kStereoFrames * sizeof(float));
    }

    // acc plus the 32 taps over the pairs from `newest` back, one tap at a
    // time in the order of a lone per-sample call.
    __attribute__((always_inline)) Block withTaps(Block acc, const float* newest) const {
#pragma GCC unroll 32
        for (int32_t k = 0; k < 32; ++k) acc = acc + loadBlock(taps[k]) * loadBlock(newest - 2 * k);
        return acc;
    }

    // Interpolator outputs for the kStereoFrames frames from `first` on.
    __attribute__((always_inline)) void interpolate(int32_t first) {
        storeInterpolated(first, withTaps(Block{}, up + 2 * (kTapSpan + first)));
    }

    // Decimator outputs for the kStereoFrames frames from `first` on.
    __attribute__((always_inline)) void decimate(int32_t first, float* out1, float* out2) const {
        storeDecimated(first, withTaps(centreTerm(first), even + 2 * (kTapSpan + first)), out1,
                       out2);
    }

    // Both at once, sharing each tap's load: the interpolator's Block from
    // `upFirst` on and the decimator's from `downFirst` on.
    __attribute__((always_inline)) void interpolateAndDecimate(int32_t upFirst, int32_t downFirst,
                                                               float* out1, float* out2) {
        const float* const upNewest = up + 2 * (kTapSpan + upFirst);
        const float* const downNewest = even + 2 * (kTapSpan + downFirst);
        Block upAcc = {};
        Block downAcc = centreTerm(downFirst);
#pragma GCC unroll 32
        for (int32_t k = 0; k < 32; ++k) {
            const Block tap = loadBlock(taps[k]);
            upAcc = upAcc + tap * loadBlock(upNewest - 2 * k);
            downAcc = downAcc + tap * loadBlock(downNewest - 2 * k);
        }
        storeInterpolated(upFirst, upAcc);
        storeDecimated(downFirst, downAcc, out1, out2);
    }
};
#endif  // KERNEL_FILTERS_IN_LOOP

// Whether the rectified side chain is above the envelope: the detector's
// choice between attack and release. Neither is ever negative (the
// rectified value has its sign bit clear, and the envelope moves from 0
// towards it by a fraction of the distance), and non-negative floats order
// as their bits do read as integers, +0 and infinity included. Where either
// is a NaN the choice may differ from the float comparison's, but the
// envelope's next value is then that NaN whichever coefficient multiplies
// it. On x86 the integer comparison takes one cycle where the float one
// takes three or four, and it sits on the feedback chain of every sample.
inline PairMask rises(Pair rectified, Pair envelope) {
#if defined(__x86_64__)
    return (PairMask)rectified > (PairMask)envelope;
#else
    return rectified > envelope;
#endif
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

// A core's feedback loop: its state, both channels side by side, and its
// coefficients. A plain value, copied into a local for the length of a
// stage so that the compiler keeps it in registers.
struct CoreLoop {
    CoreCoefficients c;
    float grLargest;
    Pair hpfPrevIn, hpfPrevOut, envelope, gain, gainStep, satPrevOut, dcPrevOut;
    int32_t phase;

    // Inline, so that a span with one core, which still declares the
    // second, builds none of it.
    __attribute__((always_inline))
    CoreLoop(const CompressorCore& target, const BlockSettings& settings, float largestGr)
        : c(settings),
          grLargest(largestGr),
          hpfPrevIn(pairOf(target.channel[0].hpfPrevIn, target.channel[1].hpfPrevIn)),
          hpfPrevOut(pairOf(target.channel[0].hpfPrevOut, target.channel[1].hpfPrevOut)),
          envelope(pairOf(target.channel[0].envelope, target.channel[1].envelope)),
          gain(pairOf(target.channel[0].gain, target.channel[1].gain)),
          gainStep(pairOf(target.channel[0].gainStep, target.channel[1].gainStep)),
          satPrevOut(pairOf(target.channel[0].satPrevOut, target.channel[1].satPrevOut)),
          dcPrevOut(pairOf(target.channel[0].dcPrevOut, target.channel[1].dcPrevOut)),
          phase(target.detectorPhase) {}

    void store(CompressorCore& core) const {
        const Pair* fields[7] = {&hpfPrevIn, &hpfPrevOut, &envelope, &gain,
                                 &gainStep,  &satPrevOut, &dcPrevOut};
        for (int ch = 0; ch < 2; ++ch) {
            ChannelState& s = core.channel[ch];
            float* out[7] = {&s.hpfPrevIn, &s.hpfPrevOut, &s.envelope, &s.gain,
                             &s.gainStep,  &s.satPrevOut, &s.dcPrevOut};
            for (int f = 0; f < 7; ++f) *out[f] = (*fields[f])[ch];
        }
        core.detectorPhase = phase;
    }

    __attribute__((always_inline)) void computeGain() {
        if (c.link) {
            // Linked, both channels take the larger of the two reductions.
            // The reduction never falls as the envelope rises (the level's
            // logarithm is correctly rounded, hence never falls, and the
            // knee, ratio and limits are monotonic operations), so the
            // louder envelope's reduction is that larger one, bit for bit,
            // and one logarithm is enough. A NaN envelope reads as silence,
            // as zero does, so the other channel decides: the envelope is
            // never negative, so its larger with 0 is the envelope itself,
            // or +0 in place of a NaN (and of -0, silence too). Which
            // channel is louder changes all the time: selections, not
            // branches.
            const Pair heard = atLeastZero(envelope);
            const float louder = larger(heard[0], heard[1]);
            const float gr = gainReductionDb(louder, c.thresholdDb);
            // Every lane of the target, in one broadcast; lanes past the
            // second carry nothing and are never stored.
            gainStep = (fill(targetGain(gr)) - gain) * kGlideStep;
            if (gr > grLargest) grLargest = gr;
            return;
        }
        // Both channels' logarithms side by side.
        const Pair levels = levelsDb(envelope);
        const float gr1 = gainReductionFromLevel(levels[0], c.thresholdDb);
        const float gr2 = gainReductionFromLevel(levels[1], c.thresholdDb);
        gainStep = (targetGains(pairOf(gr1, gr2)) - gain) * kGlideStep;
        const float largest = larger(gr1, gr2);
        if (largest > grLargest) grLargest = largest;
    }

    // `count` consecutive compressFrame calls: body(k) makes the k-th. The
    // gain computer runs before the call that finds the phase at 0, as in
    // compressFrame; the calls between two runs go without a check.
    template <typename Body>
    __attribute__((always_inline)) void calls(int32_t count, Body&& body) {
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
    __attribute__((always_inline)) Pair compress(Pair in) {
        gain = gain + gainStep;
        const Pair x = in * gain;
        const Pair u = fusedPair(kSaturatorEvenAmount * x, x, x);
        const Pair magnitude = clearSign(u);
        // Past the float range the quotient has no value (infinity over
        // infinity); the saturator is then at its limit. The quotient is a
        // NaN exactly where u is not finite (the divisor is at least 1), so
        // the mask is taken from u beside the divide, leaving only the
        // selection after it on the feedback chain.
        const PairMask finite = magnitude <= kLargestFinite;
        const PairMask atLimit = ~finite & (x == x);
        Pair y = u / (1.0f + kSaturatorSoftness * magnitude);
        y = atLimit ? splat(kSaturatorLimit) : y;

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
        const Pair coeff = rises(rectified, envelope) ? c.attack : c.release;
        envelope = envelope + coeff * (rectified - envelope);
        return d;
    }
};

// A core's results for a stage, per channel: room for a ring's pending
// samples ahead of the stage's (the delay without oversampling).
typedef float StageOutput[2][kDelayFrames + kChunkFrames];

// What a core without oversampling does for the mixer between turns of
// its loop, where the feedback chain leaves the processor room: the input
// side of the frames it reads soon (enterUpTo: the core's input before
// frame `end` is ready), and the output side of the frames whose results
// are final (leaveUpTo: out[c] before frame `ready` is). NoShadow does
// neither, and the mixer works around the stage instead: with two cores,
// whose output side needs both, and oversampled, where the filters take
// the stage's whole input before the loop and give the last results after
// it (the output side measured no faster inside that loop).
struct NoShadow {
    static constexpr bool kActive = false;
    void enterUpTo(int32_t) {}
    void leaveUpTo(int32_t) {}
};

// A core for the length of a span.
template <bool kOversampled>
struct CoreRun {
    CompressorCore& core;
    float* const grMax;  // null: this core's reductions are not tracked
    CoreLoop loop;

    CoreRun(CompressorCore& target, const BlockSettings& settings, float* largestGr)
        : core(target),
          grMax(largestGr),
          loop(target, settings, largestGr != nullptr ? *largestGr : 0.0f) {}

    void store() const {
        loop.store(core);
        if (grMax != nullptr) *grMax = loop.grLargest;
    }

    // Host frames in one gain-computer period of core samples: the loop
    // turns this often to let other work in.
    static constexpr int32_t kTurnFrames = (kLastDetectorPhase + 1) >> (kOversampled ? 1 : 0);
    static_assert(kOversampled || kTurnFrames % kBlockLanes == 0, "a turn is whole Blocks");

    // processFrame for `frames` host-rate frames (one array per channel, at
    // most kChunkFrames), the results in out[c][0, frames) and whole Blocks
    // past them finite; the shadow's work done by the time it returns. Only
    // the feedback loop runs frame by frame; the mid/side decode and the
    // delay follow on Blocks. Oversampled, the half-band filters run
    // across the whole stage (or inside the loop, where the kernel asks for
    // that), each output summed as a lone call would sum it: the same order
    // of operations per channel as frame after frame. Out of line, one copy
    // serves every span of a kind; the loop works on a local copy of the
    // state, which the compiler keeps in registers.
    template <typename Shadow>
    __attribute__((noinline)) void run(const float* in1, const float* in2, StageOutput& out,
                                       int32_t frames, Shadow& shadow) {
        static_assert(!(kOversampled && Shadow::kActive), "no shadow work when oversampled");
        CoreLoop l = loop;
        const bool midSide = l.c.midSide;
        if (kOversampled) {
            runOversampled(l, in1, in2, out[0], out[1], frames);
            // The half-band filters delay by 31 frames already, so the ring
            // (delay 0 here) is never read before the core is reset, and is
            // left alone.
            padToBlock(out[0], frames);
            padToBlock(out[1], frames);
            if (midSide) decodeMidSide(out[0], out[1], frames);
        } else {
            // The ring's 31 pending samples, then the stage's results, so
            // that frame i of the stage hears out[c][i].
            float* const fresh1 = out[0] + kDelayFrames;
            float* const fresh2 = out[1] + kDelayFrames;
            readDelayed(core.latency[0], out[0]);
            readDelayed(core.latency[1], out[1]);
            // Results before `settled` are final: decoded from mid/side
            // where the core works on mid and side, and handed to the
            // output side. `end` is a Block boundary.
            int32_t settled = 0;
            auto settle = [&](int32_t end) {
                if (midSide) decodeMidSide(fresh1 + settled, fresh2 + settled, end - settled);
                settled = end;
                shadow.leaveUpTo(kDelayFrames + settled);
            };
            shadow.enterUpTo(2 * kTurnFrames);
            for (int32_t first = 0; first < frames; first += kTurnFrames) {
                const int32_t count = frames - first < kTurnFrames ? frames - first : kTurnFrames;
                l.calls(count, [&](int32_t k) {
                    const int32_t i = first + k;
                    const Pair r = l.compress(pairOf(in1[i], in2[i]));
                    fresh1[i] = r[0];
                    fresh2[i] = r[1];
                });
                // In the chain's shadow: the input two turns on, and the
                // output side of the turns before this one, whose results
                // are long stored.
                shadow.enterUpTo(first + 3 * kTurnFrames);
                settle(first);
            }
            padToBlock(fresh1, frames);
            padToBlock(fresh2, frames);
            settle((frames + kBlockLanes - 1) / kBlockLanes * kBlockLanes);
            writeRing(core.latency[0], out[0], frames);
            writeRing(core.latency[1], out[1], frames);
        }
        loop = l;
    }

#if !defined(KERNEL_FILTERS_IN_LOOP)
    // The oversampled stage with the filter's own passes: the whole stage
    // interpolated before the loop and decimated after it.
    __attribute__((always_inline)) void runOversampled(CoreLoop& l, const float* in1,
                                                       const float* in2, float* out1, float* out2,
                                                       int32_t frames) {
        float doubled1[2 * kChunkFrames];
        float doubled2[2 * kChunkFrames];
        core.upsampler[0].upsampleBlock(in1, doubled1, frames);
        core.upsampler[1].upsampleBlock(in2, doubled2, frames);
        l.calls(2 * frames, [&](int32_t j) {
            const Pair r = l.compress(pairOf(doubled1[j], doubled2[j]));
            doubled1[j] = r[0];
            doubled2[j] = r[1];
        });
        core.downsampler[0].downsampleBlock(doubled1, out1, frames);
        core.downsampler[1].downsampleBlock(doubled2, out2, frames);
    }
#else
    static_assert(!kOversampled || kTurnFrames % kStereoFrames == 0,
                  "a turn is whole Blocks of the filters");

    // The oversampled stage with its filters in the loop: the interpolator
    // keeps two turns ahead of the core (so that its sums are done long
    // before the core reads them), the decimator one turn behind it (its
    // newest inputs are then long stored, and none of its sums waits for
    // the chain). Only the first two turns' interpolation and the last
    // turn's decimation are left outside the loop.
    __attribute__((always_inline)) void runOversampled(CoreLoop& l, const float* in1,
                                                       const float* in2, float* out1, float* out2,
                                                       int32_t frames) {
        StereoHalfband filters;
        const int32_t covered = (frames + kStereoFrames - 1) / kStereoFrames * kStereoFrames;
        filters.take(core, in1, in2, frames, covered);
        // The core's results past the stage, read by the decimator's last
        // whole Block, are zeros (and never written out).
        for (int32_t j = 2 * frames; j < 2 * covered; ++j) storeStereo(filters.result(j), Pair{});
        // Ahead of the loop, what its first two turns read.
        int32_t interpolated = 0;
        const int32_t lead = covered < 2 * kTurnFrames ? covered : 2 * kTurnFrames;
        for (; interpolated < lead; interpolated += kStereoFrames)
            filters.interpolate(interpolated);
        int32_t decimated = 0;
        for (int32_t first = 0; first < frames; first += kTurnFrames) {
            const int32_t count = frames - first < kTurnFrames ? frames - first : kTurnFrames;
            const int32_t firstSample = 2 * first;
            l.calls(2 * count, [&](int32_t k) {
                const int32_t j = firstSample + k;
                storeStereo(filters.result(j), l.compress(loadStereo(filters.doubled + 2 * j)));
            });
            // In the chain's shadow: the turn after next's input, and the
            // last turn's output, a Block of each at a time.
            const int32_t upEnd =
                covered < interpolated + kTurnFrames ? covered : interpolated + kTurnFrames;
            while (interpolated < upEnd && decimated < first) {
                filters.interpolateAndDecimate(interpolated, decimated, out1, out2);
                interpolated += kStereoFrames;
                decimated += kStereoFrames;
            }
            for (; interpolated < upEnd; interpolated += kStereoFrames) {
                filters.interpolate(interpolated);
            }
            for (; decimated < first; decimated += kStereoFrames) {
                filters.decimate(decimated, out1, out2);
            }
        }
        for (; decimated < covered; decimated += kStereoFrames) {
            filters.decimate(decimated, out1, out2);
        }
        filters.give(core, frames);
    }
#endif
};

// The work around the cores, a stage at a time: the smoothed controls,
// input gain and mid/side encoding ahead of them, and the dry path,
// crossfade, mix, volume and power behind them. None of it feeds back, so
// it runs on Blocks of consecutive frames.
template <SpanPhase kPhase, bool kGliding, bool kExactBypass>
struct MixStage {
    Quad smoothed;
    const Quad targets;
    const Quad smoothCoeff;
    LatencyDelay* const dryRing;
    int32_t fade;
    const bool midSide;
    // Gliding: each control's value at every frame of the stage.
    float control[4][kChunkFrames];
    // Not gliding: each control's value in every lane. Read from memory
    // where used, so that the output side, run between turns of a core's
    // loop, holds no registers the loop's state needs.
    Block fixedControl[4];
    // Per channel: the dry ring's 31 pending samples, then the stage's
    // input, so that frame i's delayed dry sample is dry[c][i] and its
    // input dry[c][kDelayFrames + i].
    float dry[2][kDelayFrames + kChunkFrames];

    explicit MixStage(const FrameSpan& span)
        : smoothed{span.smoothed[0], span.smoothed[1], span.smoothed[2], span.smoothed[3]},
          targets{span.targets[0], span.targets[1], span.targets[2], span.targets[3]},
          smoothCoeff{span.smoothCoeff, span.smoothCoeff, span.smoothCoeff, span.smoothCoeff},
          dryRing(span.dryDelay),
          fade(span.fadePosition),
          midSide(span.midSide) {
        for (int lane = 0; lane < 4; ++lane) fixedControl[lane] = broadcast(smoothed[lane]);
    }

    void store(const FrameSpan& span) const {
        for (int lane = 0; lane < 4; ++lane) span.smoothed[lane] = smoothed[lane];
    }

    // A control's values for the Block of frames from `frame` on.
    Block controlAt(int lane, int32_t frame) const {
        return kGliding ? loadBlock(&control[lane][frame])
                        : loadBlock(reinterpret_cast<const float*>(&fixedControl[lane]));
    }

    // Takes in the stage's input (before any output of it is written, so
    // processing in place is safe) and advances the controls over it.
    void take(const float* inL, const float* inR, int32_t frames) {
        readDelayed(dryRing[0], dry[0]);
        readDelayed(dryRing[1], dry[1]);
        copyFrames(dry[0] + kDelayFrames, inL, frames);
        copyFrames(dry[1] + kDelayFrames, inR, frames);
        padToBlock(dry[0] + kDelayFrames, frames);
        padToBlock(dry[1] + kDelayFrames, frames);
        if (kGliding) {
            for (int32_t i = 0; i < frames; ++i) {
                smoothed = fusedQuad(smoothCoeff, targets - smoothed, smoothed);
                for (int lane = 0; lane < 4; ++lane) control[lane][i] = smoothed[lane];
            }
            for (int lane = 0; lane < 4; ++lane) padToBlock(control[lane], frames);
        }
    }

    // What the cores get: input gain, and the mid/side encoder, which
    // halves so that the decoder does not scale.
    // The Block of frames from i on.
    __attribute__((always_inline)) void enterBlock(float* coreIn1, float* coreIn2,
                                                   int32_t i) const {
        const Block inputGain = controlAt(1, i);
        Block a = limitBlock(loadBlock(dry[0] + kDelayFrames + i) * inputGain);
        Block b = limitBlock(loadBlock(dry[1] + kDelayFrames + i) * inputGain);
        if (midSide) {
            const Block sum = a + b;
            const Block difference = a - b;
            a = limitBlock(sum * 0.5f);
            b = limitBlock(difference * 0.5f);
        }
        storeBlock(coreIn1 + i, a);
        storeBlock(coreIn2 + i, b);
    }

    void enter(float* coreIn1, float* coreIn2, int32_t frames) const {
        for (int32_t i = 0; i < frames; i += kBlockLanes) enterBlock(coreIn1, coreIn2, i);
    }

    // One channel's output for the Block of frames from i on: the heard
    // core's `wet` and, fading in, the incoming core's `fresh`.
    __attribute__((always_inline)) void leaveChannel(const float* delayedDry, const float* wet,
                                                     const float* fresh, float* out,
                                                     int32_t i) const {
        const Block outputGain = controlAt(0, i);
        const Block inputGain = controlAt(1, i);
        const Block mix = controlAt(2, i);
        const Block power = controlAt(3, i);
        Block w = loadBlock(wet + i);
        if (kPhase == SpanPhase::Crossfade) {
            BlockInts position;
            for (int32_t lane = 0; lane < kBlockLanes; ++lane) position[lane] = fade + i + lane;
            const Block f =
                __builtin_convertvector(position, Block) / static_cast<float>(kCrossfadeFrames);
            w = fusedBlock(f, loadBlock(fresh + i) - w, w);
        }
        const Block d = loadBlock(delayedDry + i);
        const Block withGain = limitBlock(d * inputGain);
        Block mixed = fusedBlock(mix, w - withGain, withGain);
        Block result;
        if (kExactBypass) {
            // At mix 0 or power off the result is the dry signal exactly,
            // whatever the wet path holds; where the wet path is finite
            // the formula already gives it (signed zeros included) and is
            // kept. An infinite dry sample leaves the formula without a
            // number too (the power crossfade subtracts it from itself):
            // then the dry sample itself is the answer, as it is for a
            // NaN, bits and all.
            mixed = ((mix == 0.0f) & (mixed != mixed)) ? withGain : mixed;
            result = fusedBlock(power, mixed * outputGain - d, d);
            const BlockInts dryOnly = (power == 0.0f) | (mix == 0.0f);
            result = (dryOnly & (result != result)) ? d : result;
        } else {
            result = fusedBlock(power, mixed * outputGain - d, d);
        }
        storeBlock(out + i, result);
    }

    // Both channels' output for the Block of frames from i on.
    __attribute__((always_inline)) void leaveBlock(const StageOutput& wet, const StageOutput& fresh,
                                                   float* out1, float* out2, int32_t i) const {
        leaveChannel(dry[0], wet[0], fresh[0], out1, i);
        leaveChannel(dry[1], wet[1], fresh[1], out2, i);
    }

    void leave(const StageOutput& wet, const StageOutput& fresh, float* out1, float* out2,
               int32_t frames) const {
        for (int32_t i = 0; i < frames; i += kBlockLanes) leaveBlock(wet, fresh, out1, out2, i);
    }

    // After the stage's output side: the dry ring and the crossfade move on.
    void finish(int32_t frames) {
        if (kPhase == SpanPhase::Crossfade) fade += frames;
        writeRing(dryRing[0], dry[0], frames);
        writeRing(dryRing[1], dry[1], frames);
    }
};

// A stage with one core and no oversampling: the mixer's Block work in the
// core's shadow (see NoShadow).
template <typename Mixer>
struct MixInShadow {
    const Mixer& mixer;
    float* const coreIn1;
    float* const coreIn2;
    const StageOutput& wet;
    float* const out1;
    float* const out2;
    const int32_t frames;
    int32_t entered = 0;
    int32_t left = 0;
    static constexpr bool kActive = true;

    __attribute__((always_inline)) void enterUpTo(int32_t end) {
        for (; entered < end && entered < frames; entered += kBlockLanes)
            mixer.enterBlock(coreIn1, coreIn2, entered);
    }

    __attribute__((always_inline)) void leaveUpTo(int32_t ready) {
        for (; left + kBlockLanes <= ready && left < frames; left += kBlockLanes)
            mixer.leaveBlock(wet, wet, out1, out2, left);
    }
};

// A span in stages of up to kChunkFrames: the controls and the input side,
// then each core's feedback loop frame by frame (an oversampled core with
// its half-band filters across the stage), then the output side; with one
// core and no oversampling, the two sides run between turns of its loop.
template <bool kHeardOversampled, SpanPhase kPhase, bool kGliding, bool kExactBypass>
void runSpan(const FrameSpan& span) {
    constexpr bool kTwoCores = kPhase != SpanPhase::HeardOnly;
    CoreRun<kHeardOversampled> heard(*span.heard, *span.heardSettings, span.largestGr);
    CoreRun<!kHeardOversampled> incoming(kTwoCores ? *span.incoming : *span.heard,
                                         kTwoCores ? *span.incomingSettings : *span.heardSettings,
                                         nullptr);
    MixStage<kPhase, kGliding, kExactBypass> mixer(span);
    float coreIn1[kChunkFrames];
    float coreIn2[kChunkFrames];
    StageOutput wet;
    StageOutput fresh;
    float out1[kChunkFrames];
    float out2[kChunkFrames];
    for (int32_t start = 0; start < span.frames; start += kChunkFrames) {
        const int32_t frames =
            span.frames - start < kChunkFrames ? span.frames - start : kChunkFrames;
        mixer.take(span.inL + start, span.inR + start, frames);
        if constexpr (kTwoCores || kHeardOversampled) {
            NoShadow none;
            mixer.enter(coreIn1, coreIn2, frames);
            heard.run(coreIn1, coreIn2, wet, frames, none);
            if (kTwoCores) incoming.run(coreIn1, coreIn2, fresh, frames, none);
            mixer.leave(wet, kTwoCores ? fresh : wet, out1, out2, frames);
        } else {
            MixInShadow<decltype(mixer)> shadow{mixer, coreIn1, coreIn2, wet, out1, out2, frames};
            heard.run(coreIn1, coreIn2, wet, frames, shadow);
        }
        mixer.finish(frames);
        copyFrames(span.outL + start, out1, frames);
        copyFrames(span.outR + start, out2, frames);
    }
    heard.store();
    if (kTwoCores) incoming.store();
    mixer.store(span);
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
