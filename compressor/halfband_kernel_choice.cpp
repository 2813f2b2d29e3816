#include "compressor/halfband_kernel_choice.h"

#include "compressor/halfband_kernels.h"
#include "compressor/signal_kernel.h"

namespace tarn {

HalfbandKernel activeHalfbandKernel() {
    const HalfbandKernels* active = activeHalfbandKernels.load(std::memory_order_relaxed);
    return active == halfbandKernelsFor(HalfbandKernel::Baseline) ? HalfbandKernel::Baseline
                                                                  : HalfbandKernel::Avx;
}

bool useHalfbandKernel(HalfbandKernel kernel) {
    KernelEntry entries[kMaxKernels];
    const int32_t count = listKernels(entries);
    bool runs = false;
    for (int32_t i = 0; i < count; ++i) {
        if (entries[i].supported && entries[i].halfband == kernel) runs = true;
    }
    const HalfbandKernels* kernels = halfbandKernelsFor(kernel);
    if (!runs || kernels == nullptr) return false;
    activeHalfbandKernels.store(kernels, std::memory_order_relaxed);
    return true;
}

}  // namespace tarn
