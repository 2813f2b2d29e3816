// armhf kernel for processors with VFPv4 (Cortex-A5/A7/A15 and later, every
// ARMv8 core in 32-bit mode): the fused steps are vfma.f32 instructions. Only
// this unit is compiled for VFPv4; the module selects it at run time when the
// Linux kernel reports VFPv4 in the hardware capabilities. NEON is left out: the lanes are too
// narrow to gain from it, and its flush-to-zero arithmetic is not the VFP's IEEE arithmetic.
#include <cstdint>

#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(8)));
typedef int32_t PairMask __attribute__((vector_size(8)));
typedef float Quad __attribute__((vector_size(16)));

inline Pair fusedPair(Pair a, Pair b, Pair c) {
    Pair r;
    r[0] = __builtin_fmaf(a[0], b[0], c[0]);
    r[1] = __builtin_fmaf(a[1], b[1], c[1]);
    return r;
}

inline Quad fusedQuad(Quad a, Quad b, Quad c) {
    Quad r;
    for (int lane = 0; lane < 4; ++lane) r[lane] = __builtin_fmaf(a[lane], b[lane], c[lane]);
    return r;
}

#include "compressor/kernels/kernel_impl.h"

constexpr SignalKernel kKernel{"vfpv4", &processSpan};

}  // namespace

const SignalKernel& vfpv4Kernel() {
    return kKernel;
}

}  // namespace tarn
