// Which kernels this architecture has, which of them the processor runs, and
// the half-band passes of each kernel's instruction-set level: the one table
// the module's choice of code is made from (kernel_selection.cpp).
#include <cstdint>

#include "compressor/processor_features.h"
#include "compressor/signal_kernel.h"

namespace tarn {

int32_t listKernels(KernelEntry (&entries)[kMaxKernels]) {
    const ProcessorFeatures features = processorFeatures();
#if defined(__x86_64__)
    // AVX2 implies AVX, so the AVX2 level takes the eight-lane passes.
    entries[0] = {&sse2Kernel(), true, HalfbandKernel::Baseline};
    entries[1] = {&avx2FmaKernel(), features.avx2Fma, HalfbandKernel::Avx};
    return 2;
#elif defined(__aarch64__)
    (void)features;
    entries[0] = {&neonKernel(), true, HalfbandKernel::Baseline};
    return 1;
#elif defined(__arm__)
    entries[0] = {&vfpv3Kernel(), true, HalfbandKernel::Baseline};
    entries[1] = {&vfpv4Kernel(), features.vfpv4, HalfbandKernel::Baseline};
    return 2;
#endif
}

}  // namespace tarn
