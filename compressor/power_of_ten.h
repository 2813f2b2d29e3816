// 10^y for the gain computer's target gain, inline: the C library's powf(10,
// y), bit for bit, for every y from -1.5 to 0 (gain reductions of 0 to
// 30 dB), by the library's own method (glibc since 2.27). On this range
// the method gives the same floats with and without fused multiply-adds,
// so the library's builds for every processor agree, and so does this
// plain version. Taken inline it leaves the feedback path without a call.
// The exhaustive test compares it with the C library on all 1.07e9 floats
// of the range. Outside the range the library is called.
//
// The method: y log2(10) in double, with log2(10) as the library's powf
// computes it for x = 10 (its table and polynomial give one fixed double),
// split as k/32 + r with |r| <= 1/64; 2^(k/32) from a 32-entry table of
// 2^(i/32) whose exponent field takes k/32's integer part, and 2^r by a
// cubic. Plain double arithmetic in the library's order, rounded to float
// once.
//
// Nothing from the standard library: the kernels compile this for their
// own instruction sets, each into a namespace of its own
// (instruction_set.h).
#pragma once

#include <cstdint>

#include "compressor/double_pair.h"
#include "compressor/instruction_set.h"

inline namespace TARNCOMP_ISA_NAMESPACE {

namespace pow10r {

// log2(10) as the library's powf(10, y) computes it.
constexpr double kLog2Of10 = 0x1.a934f0979b22dp+1;
// 1.5 * 2^52 / 32: adding it rounds to a multiple of 1/32 and leaves 32
// times that multiple in the low bits.
constexpr double kShift = 0x1.8p+52 / 32;
// 2^r ~ 1 + c2 r + c1 r^2 + c0 r^3 for |r| <= 1/64.
constexpr double kC0 = 0x1.c6af84b912394p-5;
constexpr double kC1 = 0x1.ebfce50fac4f3p-3;
constexpr double kC2 = 0x1.62e42ff0c52d6p-1;
// The bits of 2^(i/32) rounded to double, less i << 47, so that adding
// k << 47 for k = 32 n + i gives the bits of 2^(k/32).
inline constexpr uint64_t kPowersOfTwo[32] = {
    0x3ff0000000000000u, 0x3fefd9b0d3158574u, 0x3fefb5586cf9890fu, 0x3fef9301d0125b51u,
    0x3fef72b83c7d517bu, 0x3fef54873168b9aau, 0x3fef387a6e756238u, 0x3fef1e9df51fdee1u,
    0x3fef06fe0a31b715u, 0x3feef1a7373aa9cbu, 0x3feedea64c123422u, 0x3feece086061892du,
    0x3feebfdad5362a27u, 0x3feeb42b569d4f82u, 0x3feeab07dd485429u, 0x3feea47eb03a5585u,
    0x3feea09e667f3bcdu, 0x3fee9f75e8ec5f74u, 0x3feea11473eb0187u, 0x3feea589994cce13u,
    0x3feeace5422aa0dbu, 0x3feeb737b0cdc5e5u, 0x3feec49182a3f090u, 0x3feed503b23e255du,
    0x3feee89f995ad3adu, 0x3feeff76f2fb5e47u, 0x3fef199bdd85529cu, 0x3fef3720dcef9069u,
    0x3fef5818dcfba487u, 0x3fef7c97337b9b5fu, 0x3fefa4afa2a490dau, 0x3fefd0765b6e4540u,
};

inline double doubleOf(uint64_t bits) {
    double d;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
}

inline uint64_t bitsOf(double d) {
    uint64_t bits;
    __builtin_memcpy(&bits, &d, sizeof bits);
    return bits;
}

// 2^r for |r| <= 1/64, times scale. For a double or a vector of doubles, in
// the same order.
template <typename Wide>
__attribute__((always_inline)) inline Wide scaledExp2(Wide r, Wide scale) {
    const Wide cubic = kC0 * r + kC1;
    const Wide r2 = r * r;
    const Wide linear = kC2 * r + 1.0;
    return (cubic * r2 + linear) * scale;
}

// 2^exponent, before the final rounding.
__attribute__((always_inline)) inline double wideExp2(double exponent) {
    double nearest = exponent + kShift;
    const uint64_t k = bitsOf(nearest);
    nearest -= kShift;
    const double r = exponent - nearest;
    const double scale = doubleOf(kPowersOfTwo[k % 32] + (k << 47));
    return scaledExp2(r, scale);
}

}  // namespace pow10r

// 10^y as the C library's powf(10, y) gives it.
__attribute__((always_inline)) inline float powerOfTen(float y) {
    if (!(y >= -1.5f && y < 0.0f)) return __builtin_powf(10.0f, y);
    return static_cast<float>(pow10r::wideExp2(static_cast<double>(y) * pow10r::kLog2Of10));
}

// powerOfTen of lanes 0 and 1 of a float vector, side by side in double
// lanes; the other lanes of the result are 0. Each lane's result is
// powerOfTen's, bit for bit.
template <typename Floats>
__attribute__((always_inline)) inline Floats powerOfTenLanes(Floats y) {
    using pairs::Doubles;
    typedef uint64_t Bits __attribute__((vector_size(16)));
    if (!(y[0] >= -1.5f && y[0] < 0.0f && y[1] >= -1.5f && y[1] < 0.0f)) {
        Floats result = {};
        result[0] = powerOfTen(y[0]);
        result[1] = powerOfTen(y[1]);
        return result;
    }
    const Doubles exponent =
        Doubles{static_cast<double>(y[0]), static_cast<double>(y[1])} * pow10r::kLog2Of10;
    Doubles nearest = exponent + pow10r::kShift;
    const Bits k = (Bits)nearest;
    nearest -= pow10r::kShift;
    const Doubles r = exponent - nearest;
    const Bits scaleBits = {pow10r::kPowersOfTwo[k[0] % 32], pow10r::kPowersOfTwo[k[1] % 32]};
    const Doubles scale = (Doubles)(scaleBits + (k << 47));
    return pairs::roundToFloats<Floats>(pow10r::scaledExp2(r, scale));
}

}  // namespace TARNCOMP_ISA_NAMESPACE
