// The fused steps of the baseline x86-64 kernel, inline in SSE2: a * b + c
// rounded once to float, per lane, the same bits as a fused multiply-add
// instruction, with no call into the C library (whose fmaf would clobber
// every vector register once per lane).
//
// Two float lanes are widened to doubles. The product of two floats has at
// most 48 significant bits, so it is exact in double. The double sum s of
// product and addend is rounded once already; converting it to float rounds
// a second time, which goes wrong only where s lands on a float halfway
// point that the exact sum was merely close to. In float's normal range s
// is halfway where the 29 bits below float's last bit are exactly 1 and 28
// zeros; in its subnormal range the halfway points are coarser. Both are
// rare in a signal, so they are checked for first, cheaply, and s converted
// directly otherwise: the fused step then costs a widening, a product, a
// sum and a narrowing, and has their short latency, which matters more
// than the instruction count in the kernel's long per-frame chains.
//
// Where either lane is in doubt, s is turned into the exact sum rounded to
// odd: where the sum was inexact (the two-sum error term is non-zero) and s
// has an even last bit, s moves one double ulp toward the exact sum. A
// value rounded to odd with at least two more bits than the target format
// rounds to the target exactly as the exact value would, also at the
// coarser steps of float's subnormal range, so the conversion then gives the
// single-rounding result.
//
// Every value involved is a multiple of 2^-298 (the smallest product of two
// float subnormals) and below 2^257, so no double operation here overflows
// or underflows: flush-to-zero and denormals-are-zero never touch the
// doubles. They act only where a fused instruction also applies them, on
// float inputs (cvtps2pd reads a subnormal as zero under DAZ) and on the
// float result (cvtpd2ps flushes a tiny result under FTZ, with the same
// tininess rule as the instruction, and the rounded-to-odd sum is tiny
// exactly where the exact sum is). Infinities follow from the double
// arithmetic (inf - inf and 0 * inf give NaN) and are never in doubt. A NaN
// input gives a quiet NaN: the first NaN operand of the double arithmetic,
// with its payload cut to float's width.
//
// Included by the kernel inside its anonymous namespace, after
// <emmintrin.h> and its Pair and Quad types (four-lane float vectors).
#pragma once

// Where converting a sum to float is sure to round the exact sum once: all
// ones in both 32-bit halves of that double, zeros where the sum is in
// doubt. It is in doubt where it is a float halfway point of the normal
// range, or where it is not zero and at most the smallest normal float.
// That edge is included because a sum that rounded up to it may come from
// an exact sum below it, which under FTZ a processor that detects tininess
// before rounding flushes to zero. Processors differ there (before or after
// rounding); the fused instruction and the conversion of one processor
// follow the same rule, and the sum rounded to odd gives either rule the
// exact sum's answer.
inline __m128i clearSums(__m128d sum) {
    // Both tests in one signed comparison of the 32-bit halves of each
    // double. The low half keeps the 29 bits below float's last bit, plus
    // 0x70000000: the halfway pattern, 1 and 28 zeros, becomes the smallest
    // signed value and every other pattern a larger one. The high half keeps
    // the magnitude's exponent and top significand bits, k, plus 2^31 - 1:
    // 1 <= k <= 0x38100000 (2^-126 and the non-zero sums below it) become
    // the signed values up to 0xb80fffff, and k = 0 (a zero sum) the
    // largest one. A sum is clear where both its halves lie above those
    // bounds (compared that way round, the bounds are a memory operand).
    const __m128i halves =
        _mm_add_epi32(_mm_and_si128(_mm_castpd_si128(sum), _mm_set1_epi64x(0x7fffffff1fffffff)),
                      _mm_set1_epi64x(0x7fffffff70000000));
    return _mm_cmpgt_epi32(halves, _mm_set1_epi64x(static_cast<int64_t>(0xb80fffff80000000u)));
}

inline bool allClear(__m128i clear) {
    return _mm_movemask_ps(_mm_castsi128_ps(clear)) == 0xf;
}

// The exact product + addend rounded to odd, from their double sum.
inline __m128d roundedToOdd(__m128d product, __m128d addend, __m128d sum) {
    // Two-sum: product + addend == sum + error exactly.
    const __m128d addendPart = _mm_sub_pd(sum, product);
    const __m128d productPart = _mm_sub_pd(sum, addendPart);
    const __m128d error =
        _mm_add_pd(_mm_sub_pd(product, productPart), _mm_sub_pd(addend, addendPart));
    // The sign of error * sum tells on which side of the rounded sum the
    // exact one lies: negative where it lies nearer zero, so that truncation
    // is one step down in magnitude. The product of the two is 0 where the
    // sum is exact, NaN where it is not finite, and otherwise between 2^-600
    // and 2^470: never subnormal, never infinite.
    const __m128d side = _mm_mul_pd(error, sum);
    const __m128d zero = _mm_setzero_pd();
    const __m128d towardZero = _mm_cmplt_pd(side, zero);
    const __m128d inexact = _mm_or_pd(towardZero, _mm_cmpgt_pd(side, zero));
    // Adding an all-ones mask subtracts 1 from the bits.
    __m128i bits = _mm_add_epi64(_mm_castpd_si128(sum), _mm_castpd_si128(towardZero));
    // Truncated, then the last bit set where inexact: rounded to odd.
    bits = _mm_or_si128(bits, _mm_srli_epi64(_mm_castpd_si128(inexact), 63));
    return _mm_castsi128_pd(bits);
}

// The double product and addend of lanes 0 and 1.
struct WideTerms {
    __m128d product;
    __m128d addend;

    WideTerms(__m128 a, __m128 b, __m128 c)
        : product(_mm_mul_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b))), addend(_mm_cvtps_pd(c)) {}

    // Their sum rounded once to float; `sum` is product + addend.
    __m128 roundedOnce(__m128d sum) const {
        return _mm_cvtpd_ps(roundedToOdd(product, addend, sum));
    }
};

// a * b + c of lanes 0 and 1, rounded once; lanes 2 and 3 of the result
// are 0.
inline Pair fusedPair(Pair a, Pair b, Pair c) {
    const WideTerms terms((__m128)a, (__m128)b, (__m128)c);
    const __m128d sum = _mm_add_pd(terms.product, terms.addend);
    if (__builtin_expect(!allClear(clearSums(sum)), 0)) return (Pair)terms.roundedOnce(sum);
    return (Pair)_mm_cvtpd_ps(sum);
}

// Four lanes as two pairs, with one test for all four sums.
inline Quad fusedQuad(Quad a, Quad b, Quad c) {
    const WideTerms low((__m128)a, (__m128)b, (__m128)c);
    const WideTerms high(_mm_movehl_ps((__m128)a, (__m128)a), _mm_movehl_ps((__m128)b, (__m128)b),
                         _mm_movehl_ps((__m128)c, (__m128)c));
    const __m128d lowSum = _mm_add_pd(low.product, low.addend);
    const __m128d highSum = _mm_add_pd(high.product, high.addend);
    if (__builtin_expect(!allClear(_mm_and_si128(clearSums(lowSum), clearSums(highSum))), 0)) {
        return (Quad)_mm_movelh_ps(low.roundedOnce(lowSum), high.roundedOnce(highSum));
    }
    return (Quad)_mm_movelh_ps(_mm_cvtpd_ps(lowSum), _mm_cvtpd_ps(highSum));
}
