/*
 * Swaps the one table pointer that all filters' block calls read, after checking the set against
 * the kernel catalog.
 */
#include "compressor/halfband_kernel_choice.h"

#include "compressor/halfband_kernels.h"
#include "compressor/signal_kernel.h"

namespace tarn {

HalfbandKernel activeHalfbandKernel() {
    const HalfbandKernels* active = activeHalfbandKernels.load(std::memory_order_relaxed);
    // Any table other than the baseline reports as Avx, so a third set would need its own
    // comparison.
    return active == halfbandKernelsFor(HalfbandKernel::Baseline) ? HalfbandKernel::Baseline
                                                                  : HalfbandKernel::Avx;
}

bool halfbandKernelRuns(HalfbandKernel kernel) {
    // Also keeps useHalfbandKernel from storing null, which the block calls would dereference.
    if (halfbandKernelsFor(kernel) == nullptr) return false;
    KernelEntry entries[kMaxKernels];
    const int32_t count = listKernels(entries);
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].supported && entries[i].halfband == kernel) return true;
    }
    return false;
}

bool useHalfbandKernel(HalfbandKernel kernel) {
    if (!halfbandKernelRuns(kernel)) return false;
    activeHalfbandKernels.store(halfbandKernelsFor(kernel), std::memory_order_relaxed);
    return true;
}

}  // namespace tarn
