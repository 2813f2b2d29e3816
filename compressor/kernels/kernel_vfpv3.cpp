// Baseline armhf kernel (ARMv7-A, VFPv3-D16, as Debian defines the port). The
// FPU has no fused multiply-add, so each fused step is the C library's fmaf,
// which rounds once like the instruction. The lanes are plain VFP registers.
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

constexpr SignalKernel kKernel{"vfpv3", &processSpan};

}  // namespace

const SignalKernel& vfpv3Kernel() {
    return kKernel;
}

}  // namespace tarn
