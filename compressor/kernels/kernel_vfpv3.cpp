// Baseline armhf kernel (ARMv7-A, VFPv3-D16, as Debian defines the port). The
// FPU has no fused multiply-add, so each fused step is computed in double
// precision and rounded once, inline (fused_by_double_vfp.h), with the bits
// of VFPv4's vfma. The lanes are plain VFP registers.
#include <cstdint>

#include "compressor/gain_computer.h"
#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(8)));
typedef int32_t PairMask __attribute__((vector_size(8)));
typedef float Quad __attribute__((vector_size(16)));

#include "compressor/kernels/fused_by_double_vfp.h"

// The hot loop, built on the fused steps above (it must come after them).
#include "compressor/kernels/kernel_impl.h"

constexpr SignalKernel kKernel{"vfpv3", &processSpan};

}  // namespace

const SignalKernel& vfpv3Kernel() {
    return kKernel;
}

}  // namespace tarn
