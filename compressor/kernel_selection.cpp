// The kernels a module uses: its signal kernel and the half-band passes of
// its oversampling. The shipped module takes the fastest kernel the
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
    // The fastest set the processor runs, in a forced module too: it forces
    // the signal kernel only, so that its figures differ from the shipped
    // module's by that kernel alone. The sets give the same samples; their
    // own tests compare every set with the others on every processor model.
#if defined(__x86_64__)
    __builtin_cpu_init();  // may run before the runtime's own initialisers
    if (__builtin_cpu_supports("avx")) return HalfbandKernel::Avx;
#endif
    return HalfbandKernel::Baseline;
}

}  // namespace tarn
