// The namespace that code shared between instruction sets is compiled into.
// The gain computer and the maths headers are built into every unit, the
// signal kernels' among them, each with its own code generation flags. Their
// inline functions have external linkage, and the linker keeps one copy of
// each: were the names the same everywhere, it could keep a kernel's AVX2
// copy for the baseline code too, which then fails on an older processor.
// So these headers put everything in an inline namespace named after the
// instruction set the compiler targets in this unit (its predefined macros
// decide, so no unit can be given the wrong one), and each set's copies get
// names of their own. scripts/check-kernel-symbols.sh checks the objects.
#pragma once

#if defined(__x86_64__) && defined(__AVX2__) && defined(__FMA__)
#define TARNCOMP_ISA_NAMESPACE isa_avx2fma
#elif defined(__x86_64__) && defined(__AVX__)
#define TARNCOMP_ISA_NAMESPACE isa_avx
#elif defined(__arm__) && defined(__ARM_FEATURE_FMA)
#define TARNCOMP_ISA_NAMESPACE isa_vfpv4
#else
// The target's baseline, which every processor of it runs.
#define TARNCOMP_ISA_NAMESPACE isa_baseline
#endif
