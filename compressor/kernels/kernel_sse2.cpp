// Baseline x86-64 kernel (SSE2). The instruction set has no fused
// multiply-add, so each lane's fused step is the C library's fmaf, which
// rounds once like the instruction (and uses it where the processor has it).
#include <cstdint>

#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(16)));
typedef int32_t PairMask __attribute__((vector_size(16)));
typedef float Quad __attribute__((vector_size(16)));

#include "compressor/kernels/per_lane_fmaf.h"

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
