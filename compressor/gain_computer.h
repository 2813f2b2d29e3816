// The compressor core's arithmetic, written once: its constants and its
// control-rate gain computer (level, quadratic soft knee, ratio rising with
// the overshoot, limits, target gain). The scalar core (compressFrame) and
// every signal kernel include this file, so they compute the same thing by
// construction; each kernel's copy is compiled for its own instruction set
// into a namespace of its own (instruction_set.h).
//
// Single precision throughout, evaluated as written. The level's logarithm
// is the correctly rounded log10 (log10_rounded.h), the same on every C
// library; the target gain is the C library's powf(10, y), whose results
// have not changed between the library versions the module runs on, taken
// inline (power_of_ten.h).
//
// Nothing from the standard library, for the reason above.
#pragma once

#include <cstdint>

#include "compressor/instruction_set.h"
#include "compressor/log10_rounded.h"
#include "compressor/meter_range.h"
#include "compressor/power_of_ten.h"

namespace tarn {
inline namespace TARNCOMP_ISA_NAMESPACE {

constexpr float kSilenceEnvelope = 1e-6f;  // at or below this the detector reads silence
constexpr float kSilenceDb = -120.0f;
constexpr float kKneeHalfWidthDb = 6.0f;   // the knee spans threshold -6 dB .. +6 dB
constexpr float kKneeDenominator = 24.0f;  // (excess + 6)^2 / 24 meets excess at +6 dB
constexpr float kRatioSlope = 0.125f;      // ratio factor 1 + k / 8
constexpr float kMaxRatioFactor = 3.0f;
constexpr float kGlideStep = 0.125f;  // the gain reaches its target in the 8 calls between runs
constexpr int32_t kLastDetectorPhase = 7;      // the gain computer runs on every eighth call
constexpr float kSaturatorEvenAmount = 0.06f;  // x + 0.06 x^2: even-order colour
constexpr float kSaturatorSoftness = 0.12f;    // u / (1 + 0.12 |u|): rounds off peaks

// The same selections as std::max and std::min, NaN cases included.
inline float larger(float a, float b) {
    return (a < b) ? b : a;
}
inline float smaller(float a, float b) {
    return (b < a) ? b : a;
}

// The detector's level in dB; at or below the floor (and for a NaN) it reads
// as silence, so silence never reaches the logarithm.
__attribute__((always_inline)) inline float levelDb(float envelope) {
    return envelope > kSilenceEnvelope ? 20.0f * log10Rounded(envelope) : kSilenceDb;
}

// levelDb of lanes 0 and 1 of a float vector at once; each lane's result is
// levelDb's, bit for bit. Lanes that read as silence take the logarithm of 1
// instead, so that no lane leaves the logarithm's fast path.
template <typename Floats>
__attribute__((always_inline)) inline Floats levelsDb(Floats envelope) {
    const auto heard = envelope > kSilenceEnvelope;
    const Floats one = Floats{} + 1.0f;
    const Floats logs = log10RoundedLanes(heard ? envelope : one);
    return heard ? 20.0f * logs : one * kSilenceDb;
}

// Gain reduction in dB for a level: quadratic soft knee, ratio factor rising
// with the knee's output, limited to 0..30 dB. Never falls as the level
// rises.
__attribute__((always_inline)) inline float gainReductionFromLevel(float levelDb,
                                                                   float thresholdDb) {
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

__attribute__((always_inline)) inline float gainReductionDb(float envelope, float thresholdDb) {
    return gainReductionFromLevel(levelDb(envelope), thresholdDb);
}

// 10^(-gr/20) as powf(10, gr * -0.05). powf(10, -0) is exactly 1, so no
// reduction needs no power.
__attribute__((always_inline)) inline float targetGain(float grDb) {
    return grDb == 0.0f ? 1.0f : powerOfTen(grDb * -0.05f);
}

// targetGain of lanes 0 and 1 at once, bit for bit. Lanes without
// reduction take the power of -1 instead, so that no lane leaves the fast
// path, and then 1.
template <typename Floats>
__attribute__((always_inline)) inline Floats targetGains(Floats grDb) {
    const auto none = grDb == 0.0f;
    const Floats one = Floats{} + 1.0f;
    const Floats gains = powerOfTenLanes(none ? -one : grDb * -0.05f);
    return none ? one : gains;
}

}  // namespace TARNCOMP_ISA_NAMESPACE
}  // namespace tarn
