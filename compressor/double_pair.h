// Two doubles side by side, as the logarithm and the power of ten carry
// their two lanes, and their rounding to floats. Each lane's rounding is
// the scalar conversion's, bit for bit (one rounding to nearest, under the
// same flush-to-zero mode); where the instruction set converts both lanes
// at once, one instruction takes the place of two conversions and two
// inserts, on the gain computer's dependent chain.
//
// Nothing from the standard library, and in the instruction set's own
// namespace (instruction_set.h), as the headers that use it.
#pragma once

#include "compressor/instruction_set.h"

inline namespace TARNCOMP_ISA_NAMESPACE {
namespace pairs {

typedef double Doubles __attribute__((vector_size(16)));

// wide[0] and wide[1] rounded to float, in lanes 0 and 1 of a float vector
// of two or four lanes; lanes 2 and 3 are 0.
template <typename Floats>
__attribute__((always_inline)) inline Floats roundToFloats(Doubles wide) {
    static_assert(sizeof(Floats) == 8 || sizeof(Floats) == 16, "two or four float lanes");
    typedef float Two __attribute__((vector_size(8)));
    if constexpr (sizeof(Floats) == 8) {
        return (Floats) __builtin_convertvector(wide, Two);
    } else {
#if defined(__SSE2__)
        // cvtpd2ps: both lanes, the upper two zeroed.
        return (Floats)__builtin_ia32_cvtpd2ps(wide);
#else
        Floats result = {};
        result[0] = static_cast<float>(wide[0]);
        result[1] = static_cast<float>(wide[1]);
        return result;
#endif
    }
}

}  // namespace pairs
}  // namespace TARNCOMP_ISA_NAMESPACE
