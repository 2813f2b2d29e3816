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

#include "compressor/kernels/per_lane_fmaf.h"

#include "compressor/kernels/kernel_impl.h"

constexpr SignalKernel kKernel{"vfpv3", &processSpan};

}  // namespace

const SignalKernel& vfpv3Kernel() {
    return kKernel;
}

}  // namespace tarn
