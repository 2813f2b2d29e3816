// The half-band filter's block passes for one vector width, shared by the
// kernels that are built for different instruction sets. Include it only
// from a kernel's own source file: everything here has internal linkage, so
// each kernel keeps its own copy, compiled with its own flags, and no copy
// built for a newer instruction set can stand in for the baseline one. For
// the same reason nothing here calls an inline function of the standard
// library, whose out-of-line copies are shared between files.
//
// Lane l of vector v holds output i + 4v + l (8v + l for 8 lanes): several
// consecutive outputs are summed side by side, each in the order of a lone
// per-sample call (k = 0..31, the decimator's centre term first), one
// rounding per product and per addition, so every width gives the same bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "compressor/halfband_filter.h"
#include "compressor/halfband_kernels.h"

namespace tarn {
namespace {

// Lane selectors for shuffles of four and of eight floats.
using FourIndices = int32_t __attribute__((vector_size(16)));
using EightIndices = int32_t __attribute__((vector_size(32)));

template <typename Lanes>
struct HalfbandPasses {
    static constexpr int32_t kLanes = static_cast<int32_t>(sizeof(Lanes) / sizeof(float));
    // Vectors of outputs in flight in the main loop: enough independent
    // 32-term chains to keep the multiplier and the adder busy every cycle,
    // few enough that the accumulators, a tap and a loaded input stay within
    // 16 vector registers.
    static constexpr int32_t kGroupVectors = 8;
    static constexpr int32_t kGroupOutputs = kGroupVectors * kLanes;

    static Lanes load(const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    static void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

    // The lower halves of a and b interleaved (a0 b0 a1 b1 ...), and the
    // upper halves.
    static Lanes interleaveLow(Lanes a, Lanes b) {
        static_assert(kLanes == 4 || kLanes == 8, "four or eight lanes");
#if defined(__clang__)
        if constexpr (kLanes == 4) {
            return __builtin_shufflevector(a, b, 0, 4, 1, 5);
        } else {
            return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        }
#else
        if constexpr (kLanes == 4) {
            return __builtin_shuffle(a, b, FourIndices{0, 4, 1, 5});
        } else {
            return __builtin_shuffle(a, b, EightIndices{0, 8, 1, 9, 2, 10, 3, 11});
        }
#endif
    }

    static Lanes interleaveHigh(Lanes a, Lanes b) {
#if defined(__clang__)
        if constexpr (kLanes == 4) {
            return __builtin_shufflevector(a, b, 2, 6, 3, 7);
        } else {
            return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
        }
#else
        if constexpr (kLanes == 4) {
            return __builtin_shuffle(a, b, FourIndices{2, 6, 3, 7});
        } else {
            return __builtin_shuffle(a, b, EightIndices{4, 12, 5, 13, 6, 14, 7, 15});
        }
#endif
    }

    // The even-numbered lanes of a followed by those of b (a0 a2 .. b0 b2 ..),
    // and the odd-numbered ones.
    static Lanes evenLanes(Lanes a, Lanes b) {
#if defined(__clang__)
        if constexpr (kLanes == 4) {
            return __builtin_shufflevector(a, b, 0, 2, 4, 6);
        } else {
            return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        }
#else
        if constexpr (kLanes == 4) {
            return __builtin_shuffle(a, b, FourIndices{0, 2, 4, 6});
        } else {
            return __builtin_shuffle(a, b, EightIndices{0, 2, 4, 6, 8, 10, 12, 14});
        }
#endif
    }

    static Lanes oddLanes(Lanes a, Lanes b) {
#if defined(__clang__)
        if constexpr (kLanes == 4) {
            return __builtin_shufflevector(a, b, 1, 3, 5, 7);
        } else {
            return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        }
#else
        if constexpr (kLanes == 4) {
            return __builtin_shuffle(a, b, FourIndices{1, 3, 5, 7});
        } else {
            return __builtin_shuffle(a, b, EightIndices{1, 3, 5, 7, 9, 11, 13, 15});
        }
#endif
    }

    // Moves the span inputs remembered from start on back to the front of
    // the history, where the next pass expects them.
    static void moveToFront(float* history, int32_t start, int32_t span) {
        std::memmove(history, history + start, static_cast<size_t>(span) * sizeof(float));
    }

    // Makes room for m more inputs behind the remembered ones (m at most one
    // pass): the history moves only when the pass would run past its end.
    static void makeRoomUp(HalfbandFilter& filter, int32_t m) {
        if (filter.upStart + m > HalfbandFilter::kPassLength) {
            moveToFront(filter.upHistory, filter.upStart, HalfbandFilter::kTapSpan);
            filter.upStart = 0;
        }
    }

    static void makeRoomDown(HalfbandFilter& filter, int32_t m) {
        if (filter.downStart + m > HalfbandFilter::kPassLength) {
            moveToFront(filter.downEven, filter.downStart, HalfbandFilter::kTapSpan);
            moveToFront(filter.downOdd, filter.downStart, HalfbandFilter::kCentreSpan);
            filter.downStart = 0;
        }
    }

    // Tap k in every lane: row k of the filter's laneTaps, of which the
    // first kLanes entries are used.
    using Taps = const float (*)[HalfbandFilter::kMaxLanes];
    static_assert(kLanes <= HalfbandFilter::kMaxLanes, "laneTaps holds the widest vectors");

    // acc[v] lane l becomes acc[v] + sum over k = 0..31 of coeff[k] * x[v * kLanes + l - k],
    // added one tap at a time in that order.
    template <int32_t V>
    static void addTapSums(Taps taps, const float* x, Lanes (&acc)[V]) {
        // Unrolled no further than four taps: beyond that, loads of one
        // window repeat in the next and the compiler keeps them in registers,
        // which spills the accumulators.
#pragma GCC unroll 4
        for (int32_t k = 0; k < 32; ++k) {
            for (int32_t v = 0; v < V; ++v) {
                acc[v] = acc[v] + load(taps[k]) * load(x + kLanes * v - k);
            }
        }
    }

    // The same sum for one output.
    static float tapSum(const float* coeff, const float* x, float acc) {
        for (int32_t k = 0; k < 32; ++k) acc = acc + coeff[k] * x[-k];
        return acc;
    }

    // The y0 and y1 of kLanes consecutive inputs, in time order.
    static void storeInterpolated(float* out, Lanes y0, Lanes y1) {
        store(out, interleaveLow(y0, y1));
        store(out + kLanes, interleaveHigh(y0, y1));
    }

    // Interpolator outputs for the m inputs at newest[0..m-1] (31 earlier
    // ones in front). Interpolation gain 2: the odd taps make y0, and the
    // centre tap 0.5 times 2 makes y1 a plain copy of the input 15 samples
    // earlier.
    static void interpolatePass(Taps taps, const float* coeff, const float* newest, float* out,
                                int32_t m) {
        int32_t i = 0;
        for (; i + kGroupOutputs <= m; i += kGroupOutputs) {
            Lanes acc[kGroupVectors] = {};
            addTapSums(taps, newest + i, acc);
            for (int32_t v = 0; v < kGroupVectors; ++v) {
                const int32_t first = i + kLanes * v;
                storeInterpolated(out + 2 * first, 2.0f * acc[v], load(newest + first - 15));
            }
        }
        for (; i + kLanes <= m; i += kLanes) {
            Lanes acc[1] = {};
            addTapSums(taps, newest + i, acc);
            storeInterpolated(out + 2 * i, 2.0f * acc[0], load(newest + i - 15));
        }
        for (; i < m; ++i) {
            out[2 * i] = 2.0f * tapSum(coeff, newest + i, 0.0f);
            out[2 * i + 1] = newest[i - 15];
        }
    }

    // Decimator outputs for the m pairs at even[0..m-1] (z0) and
    // odd[0..m-1] (z1). The sum starts with the centre term, the z1 sixteen
    // pairs earlier, then adds the taps over the z0 of this and the 31
    // previous pairs.
    static void decimatePass(Taps taps, const float* coeff, const float* even, const float* odd,
                             float* out, int32_t m) {
        const float* centre = odd - HalfbandFilter::kCentreSpan;
        int32_t i = 0;
        for (; i + kGroupOutputs <= m; i += kGroupOutputs) {
            Lanes acc[kGroupVectors];
            for (int32_t v = 0; v < kGroupVectors; ++v) {
                acc[v] = 0.5f * load(centre + i + kLanes * v);
            }
            addTapSums(taps, even + i, acc);
            for (int32_t v = 0; v < kGroupVectors; ++v) {
                store(out + i + kLanes * v, acc[v]);
            }
        }
        for (; i + kLanes <= m; i += kLanes) {
            Lanes acc[1] = {0.5f * load(centre + i)};
            addTapSums(taps, even + i, acc);
            store(out + i, acc[0]);
        }
        for (; i < m; ++i) out[i] = tapSum(coeff, even + i, 0.5f * centre[i]);
    }

    // The z0 and z1 of m pairs into the two phase histories, a vector of
    // pairs at a time.
    static void splitPairs(const float* in, float* even, float* odd, int32_t m) {
        int32_t i = 0;
        for (; i + kLanes <= m; i += kLanes) {
            const Lanes a = load(in + 2 * i);
            const Lanes b = load(in + 2 * i + kLanes);
            store(even + i, evenLanes(a, b));
            store(odd + i, oddLanes(a, b));
        }
        for (; i < m; ++i) {
            even[i] = in[2 * i];
            odd[i] = in[2 * i + 1];
        }
    }

    static int32_t passLength(int32_t n) {
        return n < HalfbandFilter::kPassLength ? n : HalfbandFilter::kPassLength;
    }

    static void interpolate(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
        const Taps taps = filter.laneTaps;
        while (n > 0) {
            const int32_t m = passLength(n);
            makeRoomUp(filter, m);
            float* newest = filter.upHistory + filter.upStart + HalfbandFilter::kTapSpan;
            for (int32_t i = 0; i < m; ++i) newest[i] = in[i];
            interpolatePass(taps, filter.coeff, newest, out, m);
            filter.upStart += m;
            in += m;
            out += 2 * m;
            n -= m;
        }
    }

    static void decimate(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
        const Taps taps = filter.laneTaps;
        while (n > 0) {
            const int32_t m = passLength(n);
            makeRoomDown(filter, m);
            float* even = filter.downEven + filter.downStart + HalfbandFilter::kTapSpan;
            float* odd = filter.downOdd + filter.downStart + HalfbandFilter::kCentreSpan;
            splitPairs(in, even, odd, m);
            decimatePass(taps, filter.coeff, even, odd, out, m);
            filter.downStart += m;
            in += 2 * m;
            out += m;
            n -= m;
        }
    }

    static constexpr HalfbandKernels kernels = {&interpolate, &decimate};
};

}  // namespace
}  // namespace tarn
