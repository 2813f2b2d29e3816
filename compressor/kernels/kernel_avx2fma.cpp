// x86-64-v3 kernel (AVX2 and FMA): the fused steps are vfmadd instructions.
// Only this unit is compiled for that level; the module selects it at run
// time where the processor reports both features.
#include <immintrin.h>

#include <cstdint>

#include "compressor/gain_computer.h"
#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(16)));
typedef int32_t PairMask __attribute__((vector_size(16)));
typedef float Quad __attribute__((vector_size(16)));

inline Pair fusedPair(Pair a, Pair b, Pair c) {
    return _mm_fmadd_ps(a, b, c);
}

inline Quad fusedQuad(Quad a, Quad b, Quad c) {
    return _mm_fmadd_ps(a, b, c);
}

// Consecutive frames of one channel go eight to a ymm register.
#define KERNEL_BLOCK
typedef float Block __attribute__((vector_size(32)));

inline Block fusedBlock(Block a, Block b, Block c) {
    return _mm256_fmadd_ps(a, b, c);
}

// maxps and minps give their second operand where either is a NaN, so
// the order below keeps a NaN and limits everything else.
#define KERNEL_LIMIT_BLOCK
inline Block limitBlock(Block v) {
    const Block largest = {0x1.fffffep127f, 0x1.fffffep127f, 0x1.fffffep127f, 0x1.fffffep127f,
                           0x1.fffffep127f, 0x1.fffffep127f, 0x1.fffffep127f, 0x1.fffffep127f};
    return _mm256_min_ps(largest, _mm256_max_ps(-largest, v));
}

// Eight lanes hold four stereo frames: the oversampled core runs its
// half-band filters inside its loop, in the feedback chain's shadow.
#define KERNEL_FILTERS_IN_LOOP
#include "compressor/kernels/kernel_impl.h"

// A span returns to the host with the upper halves of the ymm registers
// cleared. GCC leaves out the vzeroupper before a call to a function of
// this unit that uses no 256-bit registers, yet takes every call to return
// with them clear, so a span could end with them still in use. Legacy SSE
// code that runs next, in the host or another plug-in, then pays for that
// state on every instruction (a peer plug-in ran three times slower).
void processSpanClearingUpper(const FrameSpan& span) {
    processSpan(span);
    _mm256_zeroupper();
}

constexpr SignalKernel kKernel{"avx2fma", &processSpanClearingUpper};

}  // namespace

const SignalKernel& avx2FmaKernel() {
    return kKernel;
}

}  // namespace tarn
