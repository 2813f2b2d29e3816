#include "compressor/halfband_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tarn {

namespace {

// The design constants are written out rather than taken from the platform
// (M_PI, std::numbers) so that every target rounds the same values.
constexpr double kPi = 3.14159265358979;
constexpr double kHalfPi = 1.570796326794895;
constexpr double kKaiserBeta = 8.0;
constexpr double kHalfSpan = 31.0;  // distance of the outermost tap from the centre
// I0(8) by the same 30-term series as besselI0 below.
constexpr double kI0OfBeta = 427.56411572180474;

// Modified Bessel function of the first kind, order 0, by its power series.
// A fixed number of terms keeps the result identical on every target.
double besselI0(double w) {
    double term = 1.0;
    double sum = 1.0;
    for (int j = 1; j < 30; ++j) {
        const double ratio = w / (2.0 * j);
        term = term * (ratio * ratio);
        sum = sum + term;
    }
    return sum;
}

}  // namespace

void HalfbandFilter::design() {
    float raw[32];
    for (int k = 0; k < 32; ++k) {
        const double t = 2.0 * k - kHalfSpan;
        const double position = t / kHalfSpan;
        const double w = kKaiserBeta * std::sqrt(std::max(1.0 - position * position, 0.0));
        raw[k] = static_cast<float>(std::sin(t * kHalfPi) / (t * kPi) * besselI0(w) / kI0OfBeta);
    }
    // Normalise the stored (already rounded) taps, so that with the implicit
    // centre tap of 0.5 the filter passes DC at unity.
    double total = 0.0;
    for (float tap : raw) total = total + static_cast<double>(tap);
    for (int k = 0; k < 32; ++k) {
        coeff[k] = static_cast<float>(static_cast<double>(raw[k]) * 0.5 / total);
    }
}

namespace {

using Lanes = float __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;
// Vectors of outputs in flight in the main loop: enough independent 32-term
// chains to keep the multiplier and the adder busy every cycle, few enough
// that the accumulators, a tap and a loaded input stay within the 16 vector
// registers of SSE2 and 32-bit NEON.
constexpr int32_t kGroupVectors = 8;

Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storeLanes(float* p, Lanes v) {
    std::memcpy(p, &v, sizeof v);
}

// Lanes 0, 1 of a and b interleaved (a0 b0 a1 b1), and lanes 2, 3.
Lanes interleaveLow(Lanes a, Lanes b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, 0, 4, 1, 5);
#else
    using Indices = int32_t __attribute__((vector_size(16)));
    return __builtin_shuffle(a, b, Indices{0, 4, 1, 5});
#endif
}

Lanes interleaveHigh(Lanes a, Lanes b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, 2, 6, 3, 7);
#else
    using Indices = int32_t __attribute__((vector_size(16)));
    return __builtin_shuffle(a, b, Indices{2, 6, 3, 7});
#endif
}

// Every tap in all lanes, made once per block call rather than once per
// group of outputs.
struct Taps {
    Lanes lanes[32];
    explicit Taps(const float* coeff) {
        for (int32_t k = 0; k < 32; ++k) lanes[k] = Lanes{coeff[k], coeff[k], coeff[k], coeff[k]};
    }
};

// acc[v] lane l becomes acc[v] + sum over k = 0..31 of coeff[k] * x[4v + l - k],
// added one tap at a time in that order: the order of a lone scalar sum, so
// every lane rounds exactly as a per-sample call would.
template <int32_t V>
void addTapSums(const Taps& taps, const float* x, Lanes (&acc)[V]) {
    // Unrolled no further than four taps: beyond that, loads of one window
    // repeat in the next and the compiler keeps them in registers, which
    // spills the accumulators.
#pragma GCC unroll 4
    for (int32_t k = 0; k < 32; ++k) {
        for (int32_t v = 0; v < V; ++v)
            acc[v] = acc[v] + taps.lanes[k] * loadLanes(x + kLanes * v - k);
    }
}

// The same sum for one output, from tap First on.
template <int32_t First = 0>
float tapSum(const float* coeff, const float* x, float acc) {
    for (int32_t k = First; k < 32; ++k) acc = acc + coeff[k] * x[-k];
    return acc;
}

// Moves the span inputs remembered from start on back to the front of the
// history, where the next pass expects them.
void moveToFront(float* history, int32_t start, int32_t span) {
    std::memmove(history, history + start, static_cast<size_t>(span) * sizeof(float));
}

// Makes room for m more inputs behind the remembered ones (m at most one
// pass): the history moves only when the pass would run past its end.
void makeRoomUp(HalfbandFilter& filter, int32_t m) {
    if (filter.upStart + m > HalfbandFilter::kPassLength) {
        moveToFront(filter.upHistory, filter.upStart, HalfbandFilter::kTapSpan);
        filter.upStart = 0;
    }
}

void makeRoomDown(HalfbandFilter& filter, int32_t m) {
    if (filter.downStart + m > HalfbandFilter::kPassLength) {
        moveToFront(filter.downEven, filter.downStart, HalfbandFilter::kTapSpan);
        moveToFront(filter.downOdd, filter.downStart, HalfbandFilter::kCentreSpan);
        filter.downStart = 0;
    }
}

// The y0 and y1 of four consecutive inputs, in time order.
template <int32_t Stride>
void storeInterpolated(float* out, Lanes y0, Lanes y1) {
    if constexpr (Stride == 1) {
        storeLanes(out, interleaveLow(y0, y1));
        storeLanes(out + kLanes, interleaveHigh(y0, y1));
    } else {
        for (int32_t j = 0; j < kLanes; ++j) {
            out[2 * Stride * j] = y0[j];
            out[2 * Stride * j + Stride] = y1[j];
        }
    }
}

template <int32_t Stride>
void storeDecimated(float* out, Lanes y) {
    if constexpr (Stride == 1) {
        storeLanes(out, y);
    } else {
        for (int32_t j = 0; j < kLanes; ++j) out[Stride * j] = y[j];
    }
}

// Interpolator outputs for the m inputs at newest[0..m-1] (31 earlier ones
// in front). Interpolation gain 2: the odd taps make y0, and the centre tap
// 0.5 times 2 makes y1 a plain copy of the input 15 samples earlier.
template <int32_t Stride>
void interpolatePass(const Taps& taps, const float* coeff, const float* newest, float* out,
                     int32_t m) {
    int32_t i = 0;
    for (; i + kGroupVectors * kLanes <= m; i += kGroupVectors * kLanes) {
        Lanes acc[kGroupVectors] = {};
        addTapSums(taps, newest + i, acc);
        for (int32_t v = 0; v < kGroupVectors; ++v) {
            const int32_t first = i + kLanes * v;
            storeInterpolated<Stride>(out + 2 * Stride * first, 2.0f * acc[v],
                                      loadLanes(newest + first - 15));
        }
    }
    for (; i + kLanes <= m; i += kLanes) {
        Lanes acc[1] = {};
        addTapSums(taps, newest + i, acc);
        storeInterpolated<Stride>(out + 2 * Stride * i, 2.0f * acc[0], loadLanes(newest + i - 15));
    }
    for (; i < m; ++i) {
        out[2 * Stride * i] = 2.0f * tapSum(coeff, newest + i, 0.0f);
        out[2 * Stride * i + Stride] = newest[i - 15];
    }
}

// Decimator outputs for the m pairs at even[0..m-1] (z0) and odd[0..m-1]
// (z1). The sum starts with the centre term, the z1 sixteen pairs earlier,
// then adds the taps over the z0 of this and the 31 previous pairs.
template <int32_t Stride>
void decimatePass(const Taps& taps, const float* coeff, const float* even, const float* odd,
                  float* out, int32_t m) {
    const float* centre = odd - HalfbandFilter::kCentreSpan;
    int32_t i = 0;
    for (; i + kGroupVectors * kLanes <= m; i += kGroupVectors * kLanes) {
        Lanes acc[kGroupVectors];
        for (int32_t v = 0; v < kGroupVectors; ++v) {
            acc[v] = 0.5f * loadLanes(centre + i + kLanes * v);
        }
        addTapSums(taps, even + i, acc);
        for (int32_t v = 0; v < kGroupVectors; ++v) {
            storeDecimated<Stride>(out + Stride * (i + kLanes * v), acc[v]);
        }
    }
    for (; i + kLanes <= m; i += kLanes) {
        Lanes acc[1] = {0.5f * loadLanes(centre + i)};
        addTapSums(taps, even + i, acc);
        storeDecimated<Stride>(out + Stride * i, acc[0]);
    }
    for (; i < m; ++i) out[Stride * i] = tapSum(coeff, even + i, 0.5f * centre[i]);
}

// Stride 1 for one channel's own buffer, 2 for one channel of an
// interleaved stereo buffer.
template <int32_t Stride>
void interpolate(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
    constexpr int32_t kSpan = HalfbandFilter::kTapSpan;
    const Taps taps(filter.coeff);
    while (n > 0) {
        const int32_t m = std::min(n, HalfbandFilter::kPassLength);
        makeRoomUp(filter, m);
        float* newest = filter.upHistory + filter.upStart + kSpan;
        for (int32_t i = 0; i < m; ++i) newest[i] = in[Stride * i];
        interpolatePass<Stride>(taps, filter.coeff, newest, out, m);
        filter.upStart += m;
        in += Stride * m;
        out += 2 * Stride * m;
        n -= m;
    }
}

template <int32_t Stride>
void decimate(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
    constexpr int32_t kTaps = HalfbandFilter::kTapSpan;
    constexpr int32_t kCentre = HalfbandFilter::kCentreSpan;
    const Taps taps(filter.coeff);
    while (n > 0) {
        const int32_t m = std::min(n, HalfbandFilter::kPassLength);
        makeRoomDown(filter, m);
        float* even = filter.downEven + filter.downStart + kTaps;
        float* odd = filter.downOdd + filter.downStart + kCentre;
        for (int32_t i = 0; i < m; ++i) {
            even[i] = in[2 * Stride * i];
            odd[i] = in[2 * Stride * i + Stride];
        }
        decimatePass<Stride>(taps, filter.coeff, even, odd, out, m);
        filter.downStart += m;
        in += 2 * Stride * m;
        out += Stride * m;
        n -= m;
    }
}

}  // namespace

// A lone call is a pass of one sample; written out so that it needs no
// buffers of its own and the new input enters the sum from its register.
void HalfbandFilter::upsample(float x, float& y0, float& y1) {
    makeRoomUp(*this, 1);
    float* newest = upHistory + upStart + kTapSpan;
    *newest = x;
    y0 = 2.0f * tapSum<1>(coeff, newest, 0.0f + coeff[0] * x);
    y1 = newest[-15];
    ++upStart;
}

float HalfbandFilter::downsample(float z0, float z1) {
    makeRoomDown(*this, 1);
    float* even = downEven + downStart + kTapSpan;
    float* odd = downOdd + downStart + kCentreSpan;
    *even = z0;
    *odd = z1;
    const float out = tapSum<1>(coeff, even, 0.5f * odd[-kCentreSpan] + coeff[0] * z0);
    ++downStart;
    return out;
}

void HalfbandFilter::upsampleBlock(const float* in, float* out, int32_t n) {
    interpolate<1>(*this, in, out, n);
}

void HalfbandFilter::downsampleBlock(const float* in, float* out, int32_t n) {
    decimate<1>(*this, in, out, n);
}

void HalfbandFilter::upsampleStereo(HalfbandFilter& left, HalfbandFilter& right, const float* in,
                                    float* out, int32_t n) {
    interpolate<2>(left, in, out, n);
    interpolate<2>(right, in + 1, out + 1, n);
}

void HalfbandFilter::downsampleStereo(HalfbandFilter& left, HalfbandFilter& right, const float* in,
                                      float* out, int32_t n) {
    decimate<2>(left, in, out, n);
    decimate<2>(right, in + 1, out + 1, n);
}

void HalfbandFilter::resetHistory() {
    std::fill(std::begin(upHistory), std::end(upHistory), 0.0f);
    std::fill(std::begin(downEven), std::end(downEven), 0.0f);
    std::fill(std::begin(downOdd), std::end(downOdd), 0.0f);
    upStart = 0;
    downStart = 0;
}

}  // namespace tarn
