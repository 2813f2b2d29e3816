// The kernels a module uses: its signal kernel and the half-band passes of
// its oversampling, both from the catalog (kernel_catalog.cpp). The shipped
// module takes the fastest kernel the processor supports. The same sources,
// compiled with TARNCOMP_FORCED_KERNEL="name", make a module that always
// uses that kernel (so every kernel can be tested on every processor model);
// such a module refuses to load where the processor lacks the kernel's
// features.
#include <cstring>

#include "compressor/halfband_kernels.h"
#include "compressor/signal_kernel.h"

namespace tarn {
namespace {

// The last supported entry: the catalog lists the baseline first and each
// wider level after the one it includes.
KernelEntry fastestSupported() {
    KernelEntry entries[kMaxKernels];
    const int32_t count = listKernels(entries);
    KernelEntry fastest = entries[0];
    for (int32_t i = 1; i < count; ++i) {
        if (entries[i].supported) fastest = entries[i];
    }
    return fastest;
}

}  // namespace

const SignalKernel* selectedKernel() {
#if defined(TARNCOMP_FORCED_KERNEL)
    KernelEntry entries[kMaxKernels];
    const int32_t count = listKernels(entries);
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(entries[i].kernel->name, TARNCOMP_FORCED_KERNEL) == 0) {
            return entries[i].supported ? entries[i].kernel : nullptr;
        }
    }
    return nullptr;
#else
    return fastestSupported().kernel;
#endif
}

HalfbandKernel selectedHalfbandKernel() {
    // The passes of the fastest kernel the processor runs, in a forced module
    // too: it forces the signal kernel only, so that its figures differ from
    // the shipped module's by that kernel alone. The passes give the same
    // samples; their own tests compare every set with the others on every
    // processor model.
    return fastestSupported().halfband;
}

}  // namespace tarn
