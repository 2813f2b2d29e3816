// The correctly rounded single-precision base-10 logarithm: for every float,
// the float nearest to the exact log10 (ties cannot occur). Correct rounding
// is the one definition every C library version agrees on, so the samples
// that depend on it cannot move with the system: older libraries' log10f
// are off by one unit in the last place on about 8 % of the detector's
// range, newer ones are correctly rounded, and TarnComp takes its own.
//
// Method: x = 2^k * m with m in [0.699, 1.398), split into 128 bins by the
// top bits of that offset mantissa. Each bin has r, a float near 1/m for
// the bin's centre (exactly 1 for the two bins around 1, so that inputs
// near 1 keep their full relative precision), and -log10(r) in double.
// z = m * r - 1 is exact in double (24 + 24 bits) and |z| < 2^-7, so
// log10(x) = k log10(2) - log10(r) + log10(1 + z), the last by its Taylor
// series to z^7 (truncation below 2^-52 relative). The double result is
// within about 2^-51 of the exact value relative, which decides the float
// rounding everywhere except where the exact value lies that close to a
// halfway point between two floats; the exhaustive test over every float
// found those inputs, and their results are listed.
//
// Only plain double arithmetic in a fixed order (no fused steps, no library
// call), so every processor, kernel and flush-to-zero mode gives the same
// bits. Subnormal inputs are normalised with integer operations.
//
// Nothing from the standard library: the kernels compile this for their
// own instruction sets, each into a namespace of its own
// (instruction_set.h).
#pragma once

#include <cstdint>

#include "compressor/double_pair.h"
#include "compressor/instruction_set.h"

inline namespace TARNCOMP_ISA_NAMESPACE {
namespace log10r {

// Bin i holds the offset mantissas whose bits are 0x3f330000 + i * 0x10000
// and up; bins 76 and 77 meet at 1. Each bin's r (a float) and -log10(r)
// (rounded to double) sit in two arrays rather than one of pairs: an
// element of 8 bytes is addressed by the bin number itself (a scaled
// index), where one of 16 would need the number shifted and added first,
// on the logarithm's dependent chain.
inline constexpr double kReciprocals[128] = {
    0x1.6d1a62p+0, 0x1.6b149p+0,  0x1.691474p+0, 0x1.6719f4p+0, 0x1.6524f8p+0, 0x1.63356cp+0,
    0x1.614b36p+0, 0x1.5f6644p+0, 0x1.5d867cp+0, 0x1.5babccp+0, 0x1.59d62p+0,  0x1.58056p+0,
    0x1.56397cp+0, 0x1.54725ep+0, 0x1.52aff6p+0, 0x1.50f22ep+0, 0x1.4f38f6p+0, 0x1.4d843cp+0,
    0x1.4bd3eep+0, 0x1.4a27fap+0, 0x1.488052p+0, 0x1.46dce4p+0, 0x1.453d9ep+0, 0x1.43a274p+0,
    0x1.420b52p+0, 0x1.40782ep+0, 0x1.3ee8f4p+0, 0x1.3d5d9ap+0, 0x1.3bd60ep+0, 0x1.3a5244p+0,
    0x1.38d22ep+0, 0x1.3755bep+0, 0x1.35dce6p+0, 0x1.34679ap+0, 0x1.32f5cep+0, 0x1.318776p+0,
    0x1.301c82p+0, 0x1.2eb4eap+0, 0x1.2d50ap+0,  0x1.2bef98p+0, 0x1.2a91cap+0, 0x1.293726p+0,
    0x1.27dfa4p+0, 0x1.268b38p+0, 0x1.2539d8p+0, 0x1.23eb7ap+0, 0x1.22a012p+0, 0x1.215798p+0,
    0x1.201202p+0, 0x1.1ecf44p+0, 0x1.1d8f56p+0, 0x1.1c523p+0,  0x1.1b17c6p+0, 0x1.19e012p+0,
    0x1.18ab08p+0, 0x1.1778a2p+0, 0x1.1648d6p+0, 0x1.151b9ap+0, 0x1.13f0e8p+0, 0x1.12c8b8p+0,
    0x1.11a302p+0, 0x1.107fbcp+0, 0x1.0f5eep+0,  0x1.0e4066p+0, 0x1.0d2446p+0, 0x1.0c0a78p+0,
    0x1.0af2f8p+0, 0x1.09ddbap+0, 0x1.08cabcp+0, 0x1.07b9f2p+0, 0x1.06ab5ap+0, 0x1.059eeap+0,
    0x1.04949cp+0, 0x1.038c6cp+0, 0x1.02865p+0,  0x1.018244p+0, 0x1p+0,        0x1p+0,
    0x1.fa11cap-1, 0x1.f6310ap-1, 0x1.f25f64p-1, 0x1.ee9c8p-1,  0x1.eae808p-1, 0x1.e741aap-1,
    0x1.e3a918p-1, 0x1.e01e02p-1, 0x1.dca01ep-1, 0x1.d92f22p-1, 0x1.d5cac8p-1, 0x1.d272cap-1,
    0x1.cf26e6p-1, 0x1.cbe6dap-1, 0x1.c8b266p-1, 0x1.c5894ep-1, 0x1.c26b54p-1, 0x1.bf583ep-1,
    0x1.bc4fd6p-1, 0x1.b951e2p-1, 0x1.b65e2ep-1, 0x1.b37484p-1, 0x1.b094b4p-1, 0x1.adbe88p-1,
    0x1.aaf1d2p-1, 0x1.a82e66p-1, 0x1.a5741p-1,  0x1.a2c2a8p-1, 0x1.a01a02p-1, 0x1.9d79f2p-1,
    0x1.9ae24ep-1, 0x1.9852fp-1,  0x1.95cbbp-1,  0x1.934c68p-1, 0x1.90d4f2p-1, 0x1.8e6528p-1,
    0x1.8bfce8p-1, 0x1.899c1p-1,  0x1.87427cp-1, 0x1.84f00cp-1, 0x1.82a4ap-1,  0x1.806018p-1,
    0x1.7e2256p-1, 0x1.7beb3ap-1, 0x1.79baa6p-1, 0x1.779082p-1, 0x1.756cacp-1, 0x1.734f0cp-1,
    0x1.713786p-1, 0x1.6f2602p-1,
};
inline constexpr double kNegLog10s[128] = {
    -0x1.3bc05dff1a55p-3,
    -0x1.36cf6316bbf7cp-3,
    -0x1.31e56870120a7p-3,
    -0x1.2d02558291e64p-3,
    -0x1.282615a9f5ae9p-3,
    -0x1.23509d4938fe7p-3,
    -0x1.1e81d0e168b77p-3,
    -0x1.19b9a8174033fp-3,
    -0x1.14f805856a3bp-3,
    -0x1.103cdf1e93ef9p-3,
    -0x1.0b8824feedb57p-3,
    -0x1.06d9bc1c2b9dep-3,
    -0x1.02319d2e9e4c6p-3,
    -0x1.fb1f614eacf27p-4,
    -0x1.f1e7db93eade1p-4,
    -0x1.e8bc76ccc6479p-4,
    -0x1.df9d1e8c26f24p-4,
    -0x1.d689b27a8741fp-4,
    -0x1.cd8210c6aacb7p-4,
    -0x1.c4861623244ep-4,
    -0x1.bb95b36cfe0d1p-4,
    -0x1.b2b0c2aa9cb86p-4,
    -0x1.a9d71c5f23d33p-4,
    -0x1.a108b882e7cfep-4,
    -0x1.984561fcd4124p-4,
    -0x1.8f8d19748bf13p-4,
    -0x1.86dfa71c91d3bp-4,
    -0x1.7e3d096efe6bp-4,
    -0x1.75a511258596dp-4,
    -0x1.6d17af5cdf3cep-4,
    -0x1.6494c8e550789p-4,
    -0x1.5c1c4168c031dp-4,
    -0x1.53adfb68eb3b4p-4,
    -0x1.4b49e3c6d7169p-4,
    -0x1.42efe66f7ea8ep-4,
    -0x1.3a9fee5a25eb5p-4,
    -0x1.3259ce20ed867p-4,
    -0x1.2a1d85f9019f5p-4,
    -0x1.21eaf22029a7cp-4,
    -0x1.19c1f97d255cfp-4,
    -0x1.11a299ce2861ap-4,
    -0x1.098ca06014974p-4,
    -0x1.0180092957438p-4,
    -0x1.f2f96ecad1428p-5,
    -0x1.e30532dd5f037p-5,
    -0x1.d32339a56266ep-5,
    -0x1.c3534425cd08ap-5,
    -0x1.b39542828ce11p-5,
    -0x1.a3e90afa076fbp-5,
    -0x1.944e5957b249cp-5,
    -0x1.84c51927798d7p-5,
    -0x1.754d34bbf2efcp-5,
    -0x1.65e662e7139e4p-5,
    -0x1.5690a41986143p-5,
    -0x1.474babe4d40fdp-5,
    -0x1.3817781bb226dp-5,
    -0x1.28f3d2986742bp-5,
    -0x1.19e0837fc583ep-5,
    -0x1.0add84d1b7b72p-5,
    -0x1.f7d56b9c11c1ap-6,
    -0x1.da0fe8d0bb898p-6,
    -0x1.bc6a06535725cp-6,
    -0x1.9ee3ae998bf3cp-6,
    -0x1.817c95ab8a28ap-6,
    -0x1.64346ceaa8e7ap-6,
    -0x1.470ae30df268cp-6,
    -0x1.2a000ebd4c5ddp-6,
    -0x1.0d132f90e569ep-6,
    -0x1.e0891ad06afe8p-7,
    -0x1.a726c470551a4p-7,
    -0x1.6dffe4c52ad8dp-7,
    -0x1.35135123c678cp-7,
    -0x1.f8c1642cb34f7p-8,
    -0x1.87d0340b1e1f6p-8,
    -0x1.17509dfd91aeep-8,
    -0x1.4e856d56e4a23p-9,
    0.0,
    0.0,
    0x1.4b99796ab1e82p-8,
    0x1.1344f1009464bp-7,
    0x1.7fe7242e5b1d2p-7,
    0x1.ebb6a17f80a61p-7,
    0x1.2b5b59f92775fp-6,
    0x1.6075351e04e85p-6,
    0x1.952a497d70aedp-6,
    0x1.c97c355d64945p-6,
    0x1.fd6c57e244d38p-6,
    0x1.187e142213052p-5,
    0x1.32167cba54c3cp-5,
    0x1.4b801a9887bf1p-5,
    0x1.64bb8f62c851bp-5,
    0x1.7dc9877ce93fdp-5,
    0x1.96aaaa8d9aa29p-5,
    0x1.af5f8b5be76edp-5,
    0x1.c7e8d635acb86p-5,
    0x1.e04721d9e20a2p-5,
    0x1.f87aee7901a34p-5,
    0x1.0842729969906p-4,
    0x1.1432c40c4c458p-4,
    0x1.200eb8fe67da5p-4,
    0x1.2bd68aa3009ccp-4,
    0x1.378a8edc7df6dp-4,
    0x1.432afec138e9fp-4,
    0x1.4eb80eb7d26f2p-4,
    0x1.5a32186f8197ep-4,
    0x1.65994708d425bp-4,
    0x1.70edd9e385493p-4,
    0x1.7c3013fbbc8c4p-4,
    0x1.87603348ecfcap-4,
    0x1.927e67c915d2dp-4,
    0x1.9d8aed4a2317p-4,
    0x1.a885fa1195d6cp-4,
    0x1.b36fc77de1798p-4,
    0x1.be48920cd77f8p-4,
    0x1.c9108769d574ap-4,
    0x1.d3c7d7fcad012p-4,
    0x1.de6ec007511a2p-4,
    0x1.e9056c7fdbfe9p-4,
    0x1.f38c0cf253c4bp-4,
    0x1.fe02d38604d1fp-4,
    0x1.0434f5d9a5e19p-3,
    0x1.0960c65ee06c9p-3,
    0x1.0e84f3941994cp-3,
    0x1.13a188c0dd6abp-3,
    0x1.18b6a9e8eefa1p-3,
    0x1.1dc46493c51bfp-3,
    0x1.22cad0dac79e9p-3,
    0x1.27c9fe4f89aa7p-3,
};

constexpr uint32_t kOffsetBits = 0x3f330000u;  // 0.69921875: the lowest offset mantissa
constexpr double kLog10Of2 = 0x1.34413509f79ffp-2;
// log10(1 + z) = z / ln 10 - z^2 / (2 ln 10) + ...: c[n] = (-1)^(n+1) / (n ln 10).
constexpr double kC1 = 0x1.bcb7b1526e50ep-2;
constexpr double kC2 = -0x1.bcb7b1526e50ep-3;
constexpr double kC3 = 0x1.287a7636f435fp-3;
constexpr double kC4 = -0x1.bcb7b1526e50ep-4;
constexpr double kC5 = 0x1.63c62775250d8p-4;
constexpr double kC6 = -0x1.287a7636f435fp-4;
constexpr double kC7 = 0x1.fc3fa615105c7p-5;

inline uint32_t bitsOf(float x) {
    uint32_t u;
    __builtin_memcpy(&u, &x, sizeof u);
    return u;
}

inline float floatOf(uint32_t u) {
    float x;
    __builtin_memcpy(&x, &u, sizeof x);
    return x;
}

// A positive normal float's bits, cut into what the double part needs.
struct Reduced {
    float mantissa;  // the offset mantissa, 0.699 <= m < 1.398
    int32_t exponent;
    uint32_t bin;
};

__attribute__((always_inline)) inline Reduced reduce(uint32_t u) {
    const uint32_t offset = u - kOffsetBits;
    Reduced r;
    // The exponent is the offset's top bits read as a signed number: an
    // arithmetic shift (what GCC and clang do for signed operands).
    r.exponent = static_cast<int32_t>(offset) >> 23;
    r.bin = (offset >> 16) & 127u;
    r.mantissa = floatOf(u - (offset & 0xff800000u));
    return r;
}

// log10(1 + z) for |z| < 2^-7, split so that the chain of dependent steps
// stays short. For a double or a vector of doubles, in the same order.
template <typename Wide>
__attribute__((always_inline)) inline Wide log1pOverLn10(Wide z) {
    const Wide z2 = z * z;
    const Wide z4 = z2 * z2;
    const Wide low = (kC1 + kC2 * z) + z2 * (kC3 + kC4 * z);
    const Wide high = (kC5 + kC6 * z) + z2 * kC7;
    return z * (low + z4 * high);
}

// A few inputs whose exact logarithm lies so close to a halfway point that
// the double result cannot decide the rounding: their correctly rounded
// results. The double result falls within a few units of its last place
// of the halfway point for them, which is checked first.
struct HardCase {
    uint32_t input;
    uint32_t result;
};
inline constexpr HardCase kHardCases[] = {
    {0x0efeee7au, 0xc1e99d23u},  // 0x1.fddcf4p-98
    {0x120b93dcu, 0xc1dad957u},  // 0x1.1727b8p-91
    {0x13ae78d3u, 0xc1d2d957u},  // 0x1.5cf1a6p-88
};

// The double result's distance from the nearest float halfway point, in
// units of its own last place, is below this only for the hard cases.
constexpr uint64_t kHalfwayMargin = 64;

__attribute__((noinline)) inline float roundHardCase(uint32_t input, double wide) {
    for (const HardCase& c : kHardCases) {
        if (c.input == input) return floatOf(c.result);
    }
    return static_cast<float>(wide);
}

__attribute__((always_inline)) inline bool nearHalfway(double wide) {
    uint64_t bits;
    __builtin_memcpy(&bits, &wide, sizeof bits);
    // The 29 bits below a float's last place; a halfway point is 1 << 28.
    const uint64_t below = bits & ((uint64_t{1} << 29) - 1);
    const uint64_t fromHalf =
        below > (uint64_t{1} << 28) ? below - (uint64_t{1} << 28) : (uint64_t{1} << 28) - below;
    return fromHalf < kHalfwayMargin;
}

// log10 of a positive normal float, in double, before the final rounding.
__attribute__((always_inline)) inline double wideLog10(uint32_t u, int32_t extraExponent) {
    const Reduced r = reduce(u);
    const double z = static_cast<double>(r.mantissa) * kReciprocals[r.bin] - 1.0;
    const double exponent = static_cast<double>(r.exponent + extraExponent);
    return (exponent * kLog10Of2 + kNegLog10s[r.bin]) + log1pOverLn10(z);
}

// Zero, subnormals, negative numbers, infinities and NaN.
__attribute__((noinline)) inline float log10Special(float x) {
    uint32_t u = bitsOf(x);
    if (u == 0 || u == 0x80000000u) return -1.0f / 0.0f;  // -infinity, as log10f gives
    if (u >= 0x7f800000u) {
        if (u == 0x7f800000u || (u & 0x7fffffffu) > 0x7f800000u) return x + x;  // inf, NaN
        return (x - x) / (x - x);  // negative: the default NaN, as log10f gives
    }
    // A positive subnormal: shifted up to a normal float with the same
    // mantissa, the shift taken off the exponent.
    const int32_t shift = __builtin_clz(u) - 8;
    u <<= shift;
    const double wide = wideLog10(u, -shift);
    return nearHalfway(wide) ? roundHardCase(bitsOf(x), wide) : static_cast<float>(wide);
}

}  // namespace log10r

// The correctly rounded log10 of x (round to nearest).
__attribute__((always_inline)) inline float log10Rounded(float x) {
    const uint32_t u = log10r::bitsOf(x);
    if (u - 0x00800000u >= 0x7f000000u) return log10r::log10Special(x);
    const double wide = log10r::wideLog10(u, 0);
    return log10r::nearHalfway(wide) ? log10r::roundHardCase(u, wide) : static_cast<float>(wide);
}

// log10Rounded of lanes 0 and 1 of a float vector, side by side in double
// lanes; the other lanes of the result are 0. Each lane's result is
// log10Rounded's, bit for bit.
template <typename Floats>
__attribute__((always_inline)) inline Floats log10RoundedLanes(Floats x) {
    using pairs::Doubles;
    const uint32_t u0 = log10r::bitsOf(x[0]);
    const uint32_t u1 = log10r::bitsOf(x[1]);
    Floats result = {};
    if ((u0 - 0x00800000u >= 0x7f000000u) | (u1 - 0x00800000u >= 0x7f000000u)) {
        result[0] = log10Rounded(x[0]);
        result[1] = log10Rounded(x[1]);
        return result;
    }
    const log10r::Reduced r0 = log10r::reduce(u0);
    const log10r::Reduced r1 = log10r::reduce(u1);
    const Doubles mantissa = {static_cast<double>(r0.mantissa), static_cast<double>(r1.mantissa)};
    const Doubles reciprocal = {log10r::kReciprocals[r0.bin], log10r::kReciprocals[r1.bin]};
    const Doubles negLog10 = {log10r::kNegLog10s[r0.bin], log10r::kNegLog10s[r1.bin]};
    const Doubles exponent = {static_cast<double>(r0.exponent), static_cast<double>(r1.exponent)};
    const Doubles z = mantissa * reciprocal - 1.0;
    const Doubles wide = (exponent * log10r::kLog10Of2 + negLog10) + log10r::log1pOverLn10(z);
    // Both lanes rounded at once; the rare lane near a halfway point is
    // then rounded again on its own, off the common path.
    result = pairs::roundToFloats<Floats>(wide);
    const bool hard0 = log10r::nearHalfway(wide[0]);
    const bool hard1 = log10r::nearHalfway(wide[1]);
    if (hard0 | hard1) {
        if (hard0) result[0] = log10r::roundHardCase(u0, wide[0]);
        if (hard1) result[1] = log10r::roundHardCase(u1, wide[1]);
    }
    return result;
}

}  // namespace TARNCOMP_ISA_NAMESPACE
