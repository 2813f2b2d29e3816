#include "compressor/halfband_filter.h"

#include <algorithm>
#include <cmath>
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

// Sums run k = 0..31 in order, one rounding per product and per addition, so
// every target produces the same samples.
void HalfbandFilter::upsample(float x, float& y0, float& y1) {
    upPos = (upPos == 0) ? 31 : upPos - 1;
    upHistory[upPos] = x;
    upHistory[upPos + 32] = x;
    const float* newestFirst = upHistory + upPos;
    float acc = 0.0f;
    for (int k = 0; k < 32; ++k) acc = acc + coeff[k] * newestFirst[k];
    // Interpolation gain 2: the odd taps make the even output, and the centre
    // tap 0.5 times 2 makes the odd output a plain copy from 15 calls ago.
    y0 = 2.0f * acc;
    y1 = newestFirst[15];
}

float HalfbandFilter::downsample(float z0, float z1) {
    downPos = (downPos == 0) ? 62 : downPos - 1;
    downHistory[downPos] = z0;
    downHistory[downPos + 63] = z0;
    const float* newestFirst = downHistory + downPos;
    // Even offsets hold the z0 of this and earlier calls, odd offsets the z1s;
    // offset 31 is the z1 of 16 calls ago, which meets the centre tap.
    float acc = 0.5f * newestFirst[31];
    for (int k = 0; k < 32; ++k) acc = acc + coeff[k] * newestFirst[2 * k];
    // z1 enters only after the sum: it belongs to the next output's history.
    downPos = (downPos == 0) ? 62 : downPos - 1;
    downHistory[downPos] = z1;
    downHistory[downPos + 63] = z1;
    return acc;
}

void HalfbandFilter::resetHistory() {
    std::fill(std::begin(upHistory), std::end(upHistory), 0.0f);
    std::fill(std::begin(downHistory), std::end(downHistory), 0.0f);
    upPos = 0;
    downPos = 0;
}

}  // namespace tarn
