// The kernels a module uses: its signal kernel and, going with it, its
// half-band passes. The shipped module takes the fastest kernel the
// processor supports. The same sources, compiled with
// TARNCOMP_FORCED_KERNEL="name", make a module that always uses that kernel
// (so every kernel can be tested on every processor model); such a module
// refuses to load where the processor lacks the kernel's features.
#include <cstring>

#include "compressor/halfband_kernels.h"
#include "compressor/signal_kernel.h"

namespace tarn {

const SignalKernel* selectedKernel() {
    KernelEntry entries[kMaxKernels];
    const int32_t count = listKernels(entries);
#if defined(TARNCOMP_FORCED_KERNEL)
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(entries[i].kernel->name, TARNCOMP_FORCED_KERNEL) == 0) {
            return entries[i].supported ? entries[i].kernel : nullptr;
        }
    }
    return nullptr;
#else
    const SignalKernel* fastest = entries[0].kernel;
    for (int32_t i = 1; i < count; ++i) {
        if (entries[i].supported) fastest = entries[i].kernel;
    }
    return fastest;
#endif
}

HalfbandKernel selectedHalfbandKernel() {
    // A forced module that refuses to load never runs a filter; the
    // baseline is what any program of the architecture can run.
    const SignalKernel* kernel = selectedKernel();
    return kernel != nullptr ? kernel->halfband : HalfbandKernel::Baseline;
}

}  // namespace tarn
