#include "bench/kernel_support.h"

#include "compressor/signal_kernel.h"

namespace peerbench {

KernelSupport kernelSupport(const std::string& name) {
    // The module's own catalog: the kernels it has and what this processor runs.
    tarn::KernelEntry entries[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(entries);
    for (int32_t i = 0; i < count; ++i) {
        if (name == entries[i].kernel->name) {
            return entries[i].supported ? KernelSupport::Runs : KernelSupport::Lacking;
        }
    }
    return KernelSupport::Unknown;
}

}  // namespace peerbench
