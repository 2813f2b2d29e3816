#include "bench/kernel_support.h"

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace peerbench {

KernelSupport kernelSupport(const std::string& name) {
    auto runsIf = [](bool supported) {
        return supported ? KernelSupport::Runs : KernelSupport::Lacking;
    };
#if defined(__x86_64__)
    if (name == "sse2") return KernelSupport::Runs;  // part of every x86-64 CPU
    if (name == "avx2fma") {
        return runsIf(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    }
#elif defined(__aarch64__)
    if (name == "neon" || name == "asimd") return KernelSupport::Runs;  // ARMv8.0-A baseline
#elif defined(__arm__)
    // Bits of AT_HWCAP on 32-bit ARM Linux.
    constexpr unsigned long kHwcapNeon = 1ul << 12;
    constexpr unsigned long kHwcapVfpv4 = 1ul << 16;
    const unsigned long hwcap = getauxval(AT_HWCAP);
    if (name == "vfpv3") return KernelSupport::Runs;  // the armhf baseline
    if (name == "vfpv4") return runsIf((hwcap & kHwcapVfpv4) != 0);
    if (name == "neon") return runsIf((hwcap & kHwcapNeon) != 0);
#endif
    (void)runsIf;
    return KernelSupport::Unknown;
}

}  // namespace peerbench
