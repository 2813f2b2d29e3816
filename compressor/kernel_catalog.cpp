// Which kernels this architecture has, and which of them the processor runs.
// The processor's own report decides: cpuid (through the compiler's
// __builtin_cpu_supports, which also checks that the operating system saves
// the AVX registers) on x86-64, the hardware capabilities the Linux kernel
// passes in the auxiliary vector on armhf.
#include <cstdint>

#include "compressor/signal_kernel.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tarn {

int32_t listKernels(KernelEntry (&entries)[kMaxKernels]) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool fmaLevel = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    entries[0] = {&sse2Kernel(), true};
    entries[1] = {&avx2FmaKernel(), fmaLevel};
    return 2;
#elif defined(__aarch64__)
    entries[0] = {&neonKernel(), true};
    return 1;
#elif defined(__arm__)
    const bool vfpv4 = (getauxval(AT_HWCAP) & HWCAP_VFPv4) != 0;
    entries[0] = {&vfpv3Kernel(), true};
    entries[1] = {&vfpv4Kernel(), vfpv4};
    return 2;
#endif
}

}  // namespace tarn
