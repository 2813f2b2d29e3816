// The arm64 kernel: ARMv8.0-A always has Advanced SIMD and fused
// multiply-add, so it is the only one; two channels fill a 64-bit vector.
#include <arm_neon.h>

#include <cstdint>

#include "compressor/gain_computer.h"
#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

typedef float Pair __attribute__((vector_size(8)));
typedef int32_t PairMask __attribute__((vector_size(8)));
typedef float Quad __attribute__((vector_size(16)));

inline Pair fusedPair(Pair a, Pair b, Pair c) {
    return vfma_f32(c, a, b);
}

inline Quad fusedQuad(Quad a, Quad b, Quad c) {
    return vfmaq_f32(c, a, b);
}

#include "compressor/kernels/kernel_impl.h"

constexpr SignalKernel kKernel{"neon", &processSpan};

}  // namespace

const SignalKernel& neonKernel() {
    return kKernel;
}

}  // namespace tarn
