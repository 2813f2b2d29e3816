// What this processor offers beyond its architecture's baseline, asked once.
// The kernel catalog (kernel_catalog.cpp) is its one reader in the module;
// tests and benchmarks ask it too rather than asking the processor again.
#pragma once

namespace tarn {

struct ProcessorFeatures {
    bool avx2Fma = false;  // x86-64: AVX2 and FMA, with the AVX state saved by the system
    bool vfpv4 = false;    // 32-bit ARM: VFPv4 (fused multiply-add)
};

// The processor's own report: cpuid on x86-64 (through the compiler's
// __builtin_cpu_supports, which also checks that the operating system saves
// the AVX registers), the hardware capabilities the Linux kernel passes in
// the auxiliary vector on 32-bit ARM. May be called before static
// initialisers have run.
ProcessorFeatures processorFeatures();

}  // namespace tarn
