// armhf kernel for processors with VFPv4 (Cortex-A5/A7/A15 and later, every
// ARMv8 core in 32-bit mode): the fused steps are vfma.f32 instructions. Only
// this unit is compiled for VFPv4; the module selects it at run time when the
// Linux kernel reports VFPv4 in the hardware capabilities. NEON is left out: the lanes are too
// narrow to gain from it, and its flush-to-zero arithmetic is not the VFP's IEEE arithmetic.
#include <cstdint>

#include "compressor/gain_computer.h"
#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(8)));
typedef int32_t PairMask __attribute__((vector_size(8)));
typedef float Quad __attribute__((vector_size(16)));

#include "compressor/kernels/per_lane_fmaf.h"

// The hot loop, built on the fused steps above (it must come after them).
#include "compressor/kernels/kernel_impl.h"

constexpr SignalKernel kKernel{"vfpv4", &processSpan};

}  // namespace

const SignalKernel& vfpv4Kernel() {
    return kKernel;
}

}  // namespace tarn
