// The fused steps of the baseline armhf kernel (VFPv3-D16, which has no
// fused multiply-add but has doubles): a * b + c rounded once to float, per
// lane, inline in scalar VFP double arithmetic, the same bits as VFPv4's
// vfma.f32, with no call into the C library.
//
// The reasoning is that of the x86-64 baseline's fused_by_double_sse2.h:
// the product of two floats is exact in double, and the double sum converts
// to the single-rounding result unless it is a float halfway point of the
// normal range or not zero and at most the smallest normal float. Those
// rare sums are first turned into the exact sum rounded to odd (truncated,
// last bit set where the two-sum error term says it was inexact), which
// rounds to float, in the normal and in the subnormal range, exactly as the
// exact sum does. The common case thus skips the error term and the
// comparisons, whose results reach the core registers only through FPSCR.
//
// Every value is a multiple of 2^-298 and below 2^257, so flush-to-zero
// (FPSCR.FZ, which on VFP applies to doubles too) never touches a double
// here. It acts where vfma.f32 also applies it: a subnormal float input
// reads as zero in the widening conversion, and the narrowing conversion
// flushes a result that is tiny before rounding, which the sum rounded to
// odd is exactly where the exact sum is (2^-126 is even in double, and an
// inexact sum rounded to odd is odd). Infinities and NaN pass through the
// double arithmetic; the error term is then NaN, which leaves the sum alone.
// A NaN input gives a quiet NaN with the payload of the first NaN operand,
// cut to float's width.
//
// Included by the kernel inside its anonymous namespace, after <cstdint>
// and its Pair (two floats) and Quad (four floats) types.
#pragma once

// The exact product + addend rounded to odd, from their double sum.
inline double roundedToOdd(double product, double addend, double sum) {
    // Two-sum: product + addend == sum + error exactly.
    const double addendPart = sum - product;
    const double productPart = sum - addendPart;
    const double error = (product - productPart) + (addend - addendPart);
    // Negative where the exact sum lies nearer zero than the rounded one,
    // 0 where the sum is exact, NaN where it is not finite; never subnormal
    // (between 2^-600 and 2^470 otherwise).
    const double side = error * sum;
    uint64_t bits;
    __builtin_memcpy(&bits, &sum, sizeof bits);
    // Truncated (one step down in magnitude where the sum rounded away from
    // zero), then the last bit set where inexact (|side| > 0 is false for 0
    // and NaN alike): rounded to odd. Written without || so that it needs
    // no branch.
    bits -= static_cast<uint64_t>(side < 0.0);
    bits |= static_cast<uint64_t>(__builtin_fabs(side) > 0.0);
    double odd;
    __builtin_memcpy(&odd, &bits, sizeof odd);
    return odd;
}

inline float fusedLane(float a, float b, float c) {
    const double product = static_cast<double>(a) * static_cast<double>(b);
    const double addend = c;
    const double sum = product + addend;
    uint64_t bits;
    __builtin_memcpy(&bits, &sum, sizeof bits);
    // Halfway: the 29 bits below float's last bit are 1 and 28 zeros. Tiny:
    // the magnitude's exponent and top significand bits, k, lie in
    // 1..0x38100000 (2^-126 and the non-zero sums below it, where the
    // halfway points are coarser and where an exact sum below 2^-126 may
    // have rounded up to it, which matters to flush-to-zero, detected here
    // before rounding).
    const auto low = static_cast<uint32_t>(bits);
    const uint32_t k = static_cast<uint32_t>(bits >> 32) & 0x7fffffffu;
    const bool halfway = (low & 0x1fffffffu) == 0x10000000u;
    const bool tiny = k - 1u < 0x38100000u;
    if (__builtin_expect(halfway | tiny, 0)) {
        return static_cast<float>(roundedToOdd(product, addend, sum));
    }
    return static_cast<float>(sum);
}

#include "compressor/kernels/fused_per_lane.h"
