/*
 * Fills a feature record in a branch picked at compile time; flags for other architectures stay
 * false.
 */
#include "compressor/processor_features.h"

#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace tarn {

ProcessorFeatures processorFeatures() {
    ProcessorFeatures features;
#if defined(__x86_64__)
    __builtin_cpu_init();  // may run before the runtime's own initialisers
    // Both must be present; AVX2 without FMA leaves the flag false.
    features.avx2Fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#elif defined(__arm__)
    features.vfpv4 = (getauxval(AT_HWCAP) & HWCAP_VFPv4) != 0;
#endif
    return features;
}

}  // namespace tarn
