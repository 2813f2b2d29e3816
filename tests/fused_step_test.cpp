// The baseline kernels' inline fused steps against a real fused
// multiply-add: on x86-64 the sse2 kernel's compressor/kernels/
// fused_by_double_sse2.h against the processor's vfmadd where it has one
// (the C library's fmaf otherwise), on armhf the vfpv3 kernel's
// fused_by_double_vfp.h against VFPv4's vfma.f32 where the processor has
// it (fmaf otherwise): the headers those kernels include. Hard cases first
// (float halfway points with a sticky remainder, cancellation, overflow, the
// subnormal range and its edge, signed zeros, infinities, NaN), then a few
// million deterministic random triples, each under the processing mode
// (flush-to-zero, on x86-64 with denormals-are-zero, as DenormalGuard sets
// it) and under the default mode, both also with rounding toward zero.
// Results must match bit for bit; a NaN must give a NaN (of any payload).
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__arm__)

#if defined(__x86_64__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compressor/signal_kernel.h"
#include "framework/denormal_guard.h"
#include "support/float_bits.h"

namespace {

using testbits::bitsOf;
using testbits::fromBits;

#if defined(__x86_64__)

typedef float Pair __attribute__((vector_size(16)));
typedef float Quad __attribute__((vector_size(16)));

#include "compressor/kernels/fused_by_double_sse2.h"

// Round to nearest, every exception masked, no flushing.
constexpr zor::FpControlWord kDefaultMode = 0x1F80;
constexpr zor::FpControlWord kTowardZero = zor::FpControlWord{3} << 13;

__attribute__((target("fma"))) void fusedByInstruction(const float* a, const float* b,
                                                       const float* c, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out[i] = _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a[i]), _mm_set_ss(b[i]), _mm_set_ss(c[i])));
    }
}

bool haveFusedInstruction() {
    return __builtin_cpu_supports("fma");
}

#else

typedef float Pair __attribute__((vector_size(8)));
typedef float Quad __attribute__((vector_size(16)));

#include "compressor/kernels/fused_by_double_vfp.h"

// Round to nearest, no flushing, no default NaN, no trapped exceptions.
constexpr zor::FpControlWord kDefaultMode = 0;
constexpr zor::FpControlWord kTowardZero = zor::FpControlWord{3} << 22;

// The vfpv4 kernel's own instruction.
__attribute__((target("fpu=vfpv4-d16"))) void fusedByInstruction(const float* a, const float* b,
                                                                 const float* c, float* out,
                                                                 size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = __builtin_fmaf(a[i], b[i], c[i]);
}

bool haveFusedInstruction() {
    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(entries[i].kernel->name, "vfpv4") == 0) return entries[i].supported;
    }
    return false;
}

#endif

struct Triple {
    float a;
    float b;
    float c;
};

bool sameResult(float got, float expected) {
    if (std::isnan(expected)) return std::isnan(got);
    return bitsOf(got) == bitsOf(expected);
}

// The reference, under whatever mode the caller set. Kept out of line so
// that no arithmetic moves across the mode change around the call.
__attribute__((noinline)) void referenceFused(const Triple* t, float* out, size_t n) {
    if (haveFusedInstruction()) {
        std::vector<float> a(n), b(n), c(n);
        for (size_t i = 0; i < n; ++i) {
            a[i] = t[i].a;
            b[i] = t[i].b;
            c[i] = t[i].c;
        }
        fusedByInstruction(a.data(), b.data(), c.data(), out, n);
    } else {
        for (size_t i = 0; i < n; ++i) out[i] = std::fma(t[i].a, t[i].b, t[i].c);
    }
}

// The header's steps: four triples per fusedQuad, two per fusedPair.
__attribute__((noinline)) void inlineFused(const Triple* t, float* quadOut, float* pairOut,
                                           size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        Quad a = {}, b = {}, c = {};
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] = t[i + lane].a;
            b[lane] = t[i + lane].b;
            c[lane] = t[i + lane].c;
        }
        const Quad q = fusedQuad(a, b, c);
        const Pair low = fusedPair(Pair{a[0], a[1]}, Pair{b[0], b[1]}, Pair{c[0], c[1]});
        const Pair high = fusedPair(Pair{a[2], a[3]}, Pair{b[2], b[3]}, Pair{c[2], c[3]});
        for (int lane = 0; lane < 4; ++lane) quadOut[i + lane] = q[lane];
        pairOut[i] = low[0];
        pairOut[i + 1] = low[1];
        pairOut[i + 2] = high[0];
        pairOut[i + 3] = high[1];
    }
}

std::string describe(const Triple& t, float got, float expected) {
    char line[200];
    std::snprintf(line, sizeof line, "fma(%a, %a, %a): got %a (0x%08x), expected %a (0x%08x)",
                  static_cast<double>(t.a), static_cast<double>(t.b), static_cast<double>(t.c),
                  static_cast<double>(got), bitsOf(got), static_cast<double>(expected),
                  bitsOf(expected));
    return line;
}

// The modes a kernel may run in: the default mode, and the processing mode
// DenormalGuard sets on top of the caller's; a host may also leave a
// directed rounding mode in place, which the guard keeps (the fused
// instruction then rounds that way, and so must the inline step).
struct Mode {
    const char* name;
    zor::FpControlWord callerWord;
    bool processing;
};
const Mode kModes[] = {
    {"processing mode (flushing)", kDefaultMode, true},
    {"default mode", kDefaultMode, false},
    {"processing mode, caller rounding toward zero", kDefaultMode | kTowardZero, true},
    {"rounding toward zero", kDefaultMode | kTowardZero, false},
};

// Checks every triple (a multiple of four of them) under `mode`; returns
// the first few mismatches, and counts all of them.
std::vector<std::string> mismatches(std::vector<Triple> triples, const Mode& mode, size_t* count) {
    while (triples.size() % 4 != 0) triples.push_back({0.0f, 0.0f, 0.0f});
    const size_t n = triples.size();
    std::vector<float> expected(n), quad(n), pair(n);
    const zor::FpControlWord saved = zor::readFpControl();
    zor::writeFpControl(mode.callerWord);
    if (mode.processing) {
        zor::DenormalGuard flushing;
        referenceFused(triples.data(), expected.data(), n);
        inlineFused(triples.data(), quad.data(), pair.data(), n);
    } else {
        referenceFused(triples.data(), expected.data(), n);
        inlineFused(triples.data(), quad.data(), pair.data(), n);
    }
    zor::writeFpControl(saved);
    std::vector<std::string> first;
    *count = 0;
    for (size_t i = 0; i < n; ++i) {
        for (const float got : {quad[i], pair[i]}) {
            if (sameResult(got, expected[i])) continue;
            ++*count;
            if (first.size() < 8) first.push_back(describe(triples[i], got, expected[i]));
        }
    }
    return first;
}

void expectAllMatch(const std::vector<Triple>& triples) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        size_t count = 0;
        const std::vector<std::string> first = mismatches(triples, mode, &count);
        EXPECT_EQ(count, 0u) << "of " << triples.size() << " triples, for example:\n"
                             << ::testing::PrintToString(first);
    }
}

constexpr float kInf = __builtin_inff();
constexpr float kMax = 0x1.fffffep127f;
constexpr float kMinNormal = 0x1p-126f;
constexpr float kMinSubnormal = 0x1p-149f;

// Every case also with the signs of the product and of the addend flipped.
std::vector<Triple> withSigns(const std::vector<Triple>& cases) {
    std::vector<Triple> all;
    for (const Triple& t : cases) {
        all.push_back(t);
        all.push_back({-t.a, t.b, t.c});
        all.push_back({t.a, t.b, -t.c});
        all.push_back({-t.a, t.b, -t.c});
    }
    return all;
}

TEST(FusedStepBaseline, HalfwayProductsWithAStickyRemainder) {
    // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 lies halfway between two floats; an
    // addend far below it decides the direction, yet vanishes from the
    // double sum, which lands on the halfway point itself.
    // (1 + 2^-23) * 1.5 is halfway too, with the other neighbour even.
    std::vector<Triple> cases;
    for (const float tiny : {0.0f, kMinSubnormal, 0x1p-60f, 0x1p-77f, 0x1p-100f, kMinNormal}) {
        cases.push_back({0x1.002p0f, 0x1.002p0f, tiny});
        cases.push_back({0x1.000002p0f, 1.5f, tiny});
        cases.push_back({0x1.002p-100f, 0x1.002p90f, tiny * 0x1p-10f});
        cases.push_back({0x1.002p60f, 0x1.002p60f, tiny * 0x1p100f});
    }
    // Product 2^-150 + 2^-182 plus 2^-127: the double sum rounds onto the
    // halfway point 2^-127 + 2^-150 of the subnormal grid (641 * 6700417 =
    // 2^32 + 1).
    cases.push_back({641.0f * 0x1p-91f, 6700417.0f * 0x1p-91f, 0x1p-127f});
    cases.push_back({641.0f * 0x1p-91f, 6700417.0f * 0x1p-91f, 0x1p-125f});
    cases.push_back({641.0f * 0x1p-91f, 6700417.0f * 0x1p-91f, -0x1p-125f});
    // A product one part in 2^20 above a subnormal halfway point
    // (3 * 2^20 + 1 = 3145729), alone and with subnormal addends.
    for (const float c : {0.0f, kMinSubnormal, 3 * kMinSubnormal, -kMinSubnormal}) {
        cases.push_back({3145729.0f * 0x1p-85f, 0x1p-85f, c});
    }
    expectAllMatch(withSigns(cases));
}

TEST(FusedStepBaseline, CancellationLeavesTheProductsLowBits) {
    std::vector<Triple> cases;
    const float factors[][2] = {{0x1.fffffep0f, 0x1.fffffep0f},
                                {0x1.000002p0f, 0x1.fffffcp-1f},
                                {3.0f, 0x1.555556p-2f},
                                {0x1.234568p20f, 0x1.fedcbap-30f},
                                {0x1.800002p-60f, 0x1.800002p-60f}};
    for (const auto& f : factors) {
        const float rounded = f[0] * f[1];
        for (const int32_t ulps : {0, 1, -1, 2}) {
            const float near = fromBits(bitsOf(rounded) + static_cast<uint32_t>(ulps));
            cases.push_back({f[0], f[1], -near});
        }
    }
    cases.push_back({1.0f, 1.0f, -1.0f});              // exact zero: +0
    cases.push_back({kMax, 2.0f, -kMax});              // no overflow in between
    cases.push_back({kMax, kMax, -kInf});              // a finite product, infinite sum
    cases.push_back({0x1p100f, 0x1p100f, -0x1p100f});  // product beyond float range
    expectAllMatch(withSigns(cases));
}

TEST(FusedStepBaseline, OverflowAtTheEdgeOfTheRange) {
    // 18631 * 1801 = 2^25 - 1, so the product below is 2^128 - 2^103: halfway
    // between the largest float and 2^128, where a tie overflows to infinity
    // and the slightest remainder below it does not.
    std::vector<Triple> cases;
    for (const float c : {0.0f, kMinSubnormal, -kMinSubnormal, 1.0f, -1.0f, 0x1p103f, -0x1p103f}) {
        cases.push_back({18631.0f * 0x1p60f, 1801.0f * 0x1p43f, c});
    }
    cases.push_back({kMax, 1.0f, kMax});
    cases.push_back({kMax, 0x1.000002p0f, 0.0f});
    cases.push_back({0x1p127f, 0x1p127f, -kMax});
    cases.push_back({kMax, kMax, 0.0f});
    expectAllMatch(withSigns(cases));
}

TEST(FusedStepBaseline, SubnormalInputsAndResults) {
    std::vector<Triple> cases = {
        {kMinSubnormal, 0x1p20f, 0.0f},        // subnormal factor
        {0x1.8p-140f, 0x1p10f, 0x1p-140f},     // subnormal factor and addend
        {1.0f, 1.0f, kMinSubnormal},           // subnormal addend vanishing
        {0x1p-100f, 0x1p-60f, kMinSubnormal},  // tiny product, subnormal addend
        {0x1p-70f, 0x1p-70f, 0.0f},            // normal factors, subnormal product
        {0x1p-75f, 0x1.8p-75f, 0.0f},          // a subnormal halfway point: ties to even
        {0x1p-75f, 0x1.4p-74f, 0.0f},
        {0x1.8p-63f, 0x1p-63f, -kMinNormal},  // an exact subnormal difference
        {0x1.000002p-63f, 0x1p-63f, -kMinNormal},
        {kMinNormal, 0.5f, 0.0f},
        {kMinNormal, -1.0f, 0x1p-127f},
        {0x1p-100f, 0x1p-100f, kMinNormal},
        {0x1.fffffcp-1f, kMinNormal, 0.0f},  // just below the smallest normal
        // Around the smallest normal: (2^13 - 1)(2^13 + 1) = 2^26 - 1, so the
        // product is 2^-126 - 2^-152, which rounds up to 2^-126 although it
        // lies below it; with tiny remainders either way.
        {8191.0f * 0x1p-76f, 8193.0f * 0x1p-76f, 0.0f},
        {8191.0f * 0x1p-76f, 8193.0f * 0x1p-76f, kMinSubnormal},
        {8191.0f * 0x1p-76f, 8193.0f * 0x1p-76f, -kMinSubnormal},
        {8191.0f * 0x1p-100f, 8193.0f * 0x1p-52f, 0.0f},
        {0x1.fffffep-64f, 0x1.fffffep-63f, 0.0f},
        {0x1.fffffep-64f, 0x1.fffffep-63f, 0x1p-149f},
        {kMinSubnormal, kMinSubnormal, kMinSubnormal},
        {kMinSubnormal, kMinSubnormal, 0.0f},
        {0x1.fffffcp-127f, 0x1.fffffcp-1f, 0x1p-149f},
    };
    expectAllMatch(withSigns(cases));
}

TEST(FusedStepBaseline, SignedZerosInfinitiesAndNaN) {
    const float nan = __builtin_nanf("");
    const float signalling = fromBits(0x7fa00001u);
    std::vector<Triple> cases = {
        {0.0f, 5.0f, 0.0f},
        {0.0f, 5.0f, -0.0f},
        {-0.0f, 5.0f, -0.0f},
        {0x1p-100f, 0x1p-100f, -0.0f},  // product rounds to zero, keeps its sign
        {0x1p-100f, -0x1p-100f, 0.0f},
        {0.0f, kInf, 1.0f},
        {kInf, 0.0f, 1.0f},  // 0 * inf
        {kInf, 1.0f, -kInf},
        {kInf, 1.0f, kInf},
        {kInf, -2.0f, 1.0f},
        {1.0f, 1.0f, kInf},
        {kMax, 0.0f, -kInf},
        {kInf, kInf, 0.0f},
        {nan, 1.0f, 1.0f},
        {1.0f, nan, kInf},
        {1.0f, 1.0f, nan},
        {0.0f, kInf, nan},
        {signalling, 1.0f, 1.0f},
        {1.0f, 1.0f, signalling},
        {-nan, 2.0f, 0.0f},
        {kInf, 0.0f, nan},
    };
    expectAllMatch(withSigns(cases));
}

// A float from sign, exponent (unbiased, clamped to the finite range) and
// 23 mantissa bits; exponents below -126 give the subnormal of that
// magnitude's bits shifted down.
float composed(uint32_t sign, int32_t exponent, uint32_t mantissa) {
    if (exponent > 127) exponent = 127;
    uint32_t bits;
    if (exponent >= -126) {
        bits = (static_cast<uint32_t>(exponent + 127) << 23) | (mantissa & 0x7fffffu);
    } else {
        const int32_t shift = -126 - exponent;
        bits = shift >= 24 ? 0u : ((mantissa & 0x7fffffu) | 0x800000u) >> shift;
    }
    return fromBits(bits | (sign << 31));
}

TEST(FusedStepBaseline, MillionsOfDeterministicRandomTriples) {
    std::mt19937 rng(20261217);
    auto bits = [&](int count) { return static_cast<uint32_t>(rng()) >> (32 - count); };
    auto exponent = [&](int low, int high) {
        return low + static_cast<int32_t>(rng() % static_cast<uint32_t>(high - low + 1));
    };
    constexpr size_t kPerKind = size_t{1} << 19;
    std::vector<Triple> triples;
    triples.reserve(4 * kPerKind);
    for (size_t i = 0; i < kPerKind; ++i) {
        // Any bits at all: every class and magnitude, NaN and infinity too.
        triples.push_back({fromBits(bits(32)), fromBits(bits(32)), fromBits(bits(32))});
    }
    for (size_t i = 0; i < kPerKind; ++i) {
        // Cancellation: an addend within a few ulps of minus the rounded
        // product, sometimes scaled away from it.
        const float a = composed(bits(1), exponent(-40, 40), bits(23));
        const float b = composed(bits(1), exponent(-40, 40), bits(23));
        const uint32_t near = bitsOf(a * b) + static_cast<uint32_t>(exponent(-3, 3));
        const float scale = bits(2) == 0 ? composed(0, exponent(-30, 30), 0) : 1.0f;
        triples.push_back({a, b, -fromBits(near) * scale});
    }
    for (size_t i = 0; i < kPerKind; ++i) {
        // Near halfway points: factors of at most 13 significant bits make
        // products of at most 26 bits, often just one bit past a float; the
        // addend is far below the product, or zero.
        const float a = composed(bits(1), exponent(-60, 60), bits(12) << 11);
        const float b = composed(bits(1), exponent(-60, 60), bits(12) << 11);
        const int32_t productExponent = std::ilogb(a) + std::ilogb(b);
        const float c =
            bits(3) == 0 ? 0.0f : composed(bits(1), productExponent - exponent(24, 80), bits(23));
        triples.push_back({a, b, c});
    }
    for (size_t i = 0; i < kPerKind; ++i) {
        // The subnormal range and its edge: products from 2^-165 to 2^-115,
        // addends from subnormal to just above the smallest normal.
        const int32_t ea = exponent(-90, -30);
        const float a = composed(bits(1), ea, bits(23));
        const float b = composed(bits(1), exponent(-140, -110) - ea, bits(23));
        const float c = composed(bits(1), exponent(-152, -120), bits(23));
        triples.push_back({a, b, c});
    }
    expectAllMatch(triples);
}

}  // namespace

#endif  // __x86_64__ || __arm__
