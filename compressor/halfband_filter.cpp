#include "compressor/halfband_filter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

#include "compressor/halfband_kernels.h"
#include "compressor/halfband_passes.h"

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
        std::fill(std::begin(laneTaps[k]), std::end(laneTaps[k]), coeff[k]);
    }
}

void HalfbandFilter::copyTaps(const HalfbandFilter& designed) {
    std::memcpy(coeff, designed.coeff, sizeof coeff);
    std::memcpy(laneTaps, designed.laneTaps, sizeof laneTaps);
}

namespace {

using FourLanes = float __attribute__((vector_size(16)));
using BaselinePasses = HalfbandPasses<FourLanes>;

// The same sum as a block's for one output, from tap First on.
template <int32_t First>
float tapSum(const float* coeff, const float* x, float acc) {
    for (int32_t k = First; k < 32; ++k) acc = acc + coeff[k] * x[-k];
    return acc;
}

const HalfbandKernels* moduleKernels() {
    const HalfbandKernels* chosen = halfbandKernelsFor(selectedHalfbandKernel());
    return chosen != nullptr ? chosen : &kBaselineHalfbandKernels;
}

const HalfbandKernels& active() {
    return *activeHalfbandKernels.load(std::memory_order_relaxed);
}

}  // namespace

const HalfbandKernels* halfbandKernelsFor(HalfbandKernel kernel) {
    switch (kernel) {
        case HalfbandKernel::Baseline:
            return &kBaselineHalfbandKernels;
        case HalfbandKernel::Avx:
#if defined(TARNCOMP_HALFBAND_AVX)
            return &kAvxHalfbandKernels;
#endif
            break;
    }
    return nullptr;
}

std::atomic<const HalfbandKernels*> activeHalfbandKernels{moduleKernels()};

#if defined(__arm__) && !defined(__ARM_NEON)
namespace {

// Without a vector unit (32-bit ARM at its VFP baseline) the compiler splits
// every vector operation into scalar pieces through memory; there the
// per-sample sums, one after another in registers, cost less.
void upsampleEach(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) filter.upsample(in[i], out[2 * i], out[2 * i + 1]);
}

void downsampleEach(HalfbandFilter& filter, const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = filter.downsample(in[2 * i], in[2 * i + 1]);
}

}  // namespace

const HalfbandKernels kBaselineHalfbandKernels = {&upsampleEach, &downsampleEach};
#else
const HalfbandKernels kBaselineHalfbandKernels = BaselinePasses::kernels;
#endif

// A lone call is a pass of one sample; written out so that it needs no
// buffers of its own and the new input enters the sum from its register.
void HalfbandFilter::upsample(float x, float& y0, float& y1) {
    BaselinePasses::makeRoomUp(*this, 1);
    float* newest = upHistory + upStart + kTapSpan;
    *newest = x;
    y0 = 2.0f * tapSum<1>(coeff, newest, 0.0f + coeff[0] * x);
    y1 = newest[-15];
    ++upStart;
}

float HalfbandFilter::downsample(float z0, float z1) {
    BaselinePasses::makeRoomDown(*this, 1);
    float* even = downEven + downStart + kTapSpan;
    float* odd = downOdd + downStart + kCentreSpan;
    *even = z0;
    *odd = z1;
    const float out = tapSum<1>(coeff, even, 0.5f * odd[-kCentreSpan] + coeff[0] * z0);
    ++downStart;
    return out;
}

void HalfbandFilter::upsampleBlock(const float* in, float* out, int32_t n) {
    active().upsample(*this, in, out, n);
}

void HalfbandFilter::downsampleBlock(const float* in, float* out, int32_t n) {
    active().downsample(*this, in, out, n);
}

void HalfbandFilter::resetHistory() {
    std::fill(std::begin(upHistory), std::end(upHistory), 0.0f);
    std::fill(std::begin(downEven), std::end(downEven), 0.0f);
    std::fill(std::begin(downOdd), std::end(downOdd), 0.0f);
    upStart = 0;
    downStart = 0;
}

}  // namespace tarn
