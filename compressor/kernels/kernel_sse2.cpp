// Baseline x86-64 kernel (SSE2). The instruction set has no fused
// multiply-add, so each fused step is computed in double precision and
// rounded once, inline (fused_by_double_sse2.h), with the instruction's bits.
#include <emmintrin.h>

#include <cstdint>

#include "compressor/gain_computer.h"
#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(16)));
typedef int32_t PairMask __attribute__((vector_size(16)));
typedef float Quad __attribute__((vector_size(16)));

#include "compressor/kernels/fused_by_double_sse2.h"

// Blocks are Quads. maxps and minps give their second operand where either
// is a NaN, so the order below keeps a NaN and limits everything else.
#define KERNEL_LIMIT_BLOCK
inline Quad limitBlock(Quad v) {
    const Quad largest = {0x1.fffffep127f, 0x1.fffffep127f, 0x1.fffffep127f, 0x1.fffffep127f};
    return __builtin_ia32_minps(largest, __builtin_ia32_maxps(-largest, v));
}

#include "compressor/kernels/kernel_impl.h"

constexpr SignalKernel kKernel{"sse2", &processSpan};

}  // namespace

const SignalKernel& sse2Kernel() {
    return kKernel;
}

}  // namespace tarn
