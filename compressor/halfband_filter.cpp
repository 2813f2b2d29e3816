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
// Outputs in flight in the main loop: enough independent 32-term chains to
// hide the adder's latency, few enough to keep every accumulator, the tap
// and the loaded inputs in the 16 vector registers of the baseline targets.
constexpr int32_t kGroupVectors = 4;

Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// acc[v] lane l becomes acc[v] + sum over k = 0..31 of coeff[k] * x[4v + l - k],
// added one tap at a time in that order: the order of a lone scalar sum, so
// every lane rounds exactly as a per-sample call would.
template <int32_t V>
void addTapSums(const float* coeff, const float* x, Lanes (&acc)[V]) {
    for (int32_t k = 0; k < 32; ++k) {
        const float c = coeff[k];
        const Lanes tap = {c, c, c, c};
        for (int32_t v = 0; v < V; ++v) acc[v] = acc[v] + tap * loadLanes(x + kLanes * v - k);
    }
}

float tapSum(const float* coeff, const float* x, float acc) {
    for (int32_t k = 0; k < 32; ++k) acc = acc + coeff[k] * x[-k];
    return acc;
}

// Interpolator outputs for the m inputs at newest[0..m-1] (31 earlier ones
// in front). Interpolation gain 2: the odd taps make y0, and the centre tap
// 0.5 times 2 makes y1 a plain copy of the input 15 samples earlier.
template <int32_t Stride>
void interpolatePass(const float* coeff, const float* newest, float* out, int32_t m) {
    int32_t i = 0;
    for (; i + kGroupVectors * kLanes <= m; i += kGroupVectors * kLanes) {
        Lanes acc[kGroupVectors] = {};
        addTapSums(coeff, newest + i, acc);
        for (int32_t j = 0; j < kGroupVectors * kLanes; ++j) {
            out[2 * Stride * (i + j)] = 2.0f * acc[j / kLanes][j % kLanes];
            out[2 * Stride * (i + j) + Stride] = newest[i + j - 15];
        }
    }
    for (; i + kLanes <= m; i += kLanes) {
        Lanes acc[1] = {};
        addTapSums(coeff, newest + i, acc);
        for (int32_t j = 0; j < kLanes; ++j) {
            out[2 * Stride * (i + j)] = 2.0f * acc[0][j];
            out[2 * Stride * (i + j) + Stride] = newest[i + j - 15];
        }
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
void decimatePass(const float* coeff, const float* even, const float* odd, float* out, int32_t m) {
    const float* centre = odd - HalfbandFilter::kCentreSpan;
    int32_t i = 0;
    for (; i + kGroupVectors * kLanes <= m; i += kGroupVectors * kLanes) {
        Lanes acc[kGroupVectors];
        for (int32_t v = 0; v < kGroupVectors; ++v) {
            acc[v] = 0.5f * loadLanes(centre + i + kLanes * v);
        }
        addTapSums(coeff, even + i, acc);
        for (int32_t j = 0; j < kGroupVectors * kLanes; ++j) {
            out[Stride * (i + j)] = acc[j / kLanes][j % kLanes];
        }
    }
    for (; i + kLanes <= m; i += kLanes) {
        Lanes acc[1] = {0.5f * loadLanes(centre + i)};
        addTapSums(coeff, even + i, acc);
        for (int32_t j = 0; j < kLanes; ++j) out[Stride * (i + j)] = acc[0][j];
    }
    for (; i < m; ++i) out[Stride * i] = tapSum(coeff, even + i, 0.5f * centre[i]);
}

// Stride 1 for one channel's own buffer, 2 for one channel of an
// interleaved stereo buffer.
template <int32_t Stride>
void interpolate(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
    constexpr int32_t kSpan = HalfbandFilter::kTapSpan;
    while (n > 0) {
        const int32_t m = std::min(n, HalfbandFilter::kPassLength);
        if (filter.upStart + m > HalfbandFilter::kPassLength) {
            std::memmove(filter.upHistory, filter.upHistory + filter.upStart,
                         kSpan * sizeof(float));
            filter.upStart = 0;
        }
        float* newest = filter.upHistory + filter.upStart + kSpan;
        for (int32_t i = 0; i < m; ++i) newest[i] = in[Stride * i];
        interpolatePass<Stride>(filter.coeff, newest, out, m);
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
    while (n > 0) {
        const int32_t m = std::min(n, HalfbandFilter::kPassLength);
        if (filter.downStart + m > HalfbandFilter::kPassLength) {
            std::memmove(filter.downEven, filter.downEven + filter.downStart,
                         kTaps * sizeof(float));
            std::memmove(filter.downOdd, filter.downOdd + filter.downStart,
                         kCentre * sizeof(float));
            filter.downStart = 0;
        }
        float* even = filter.downEven + filter.downStart + kTaps;
        float* odd = filter.downOdd + filter.downStart + kCentre;
        for (int32_t i = 0; i < m; ++i) {
            even[i] = in[2 * Stride * i];
            odd[i] = in[2 * Stride * i + Stride];
        }
        decimatePass<Stride>(filter.coeff, even, odd, out, m);
        filter.downStart += m;
        in += 2 * Stride * m;
        out += Stride * m;
        n -= m;
    }
}

}  // namespace

void HalfbandFilter::upsample(float x, float& y0, float& y1) {
    float pair[2];
    interpolate<1>(*this, &x, pair, 1);
    y0 = pair[0];
    y1 = pair[1];
}

float HalfbandFilter::downsample(float z0, float z1) {
    const float pair[2] = {z0, z1};
    float out;
    decimate<1>(*this, pair, &out, 1);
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
