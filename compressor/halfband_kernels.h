// The half-band filter's block functions built for one instruction set. The
// filter calls the set the module's selection (kernel_selection.cpp) names,
// once, when the module is loaded; every set gives the same samples.
#pragma once

#include <atomic>
#include <cstdint>

#include "compressor/halfband_filter.h"

namespace tarn {

struct HalfbandKernels {
    void (*upsample)(HalfbandFilter& filter, const float* in, float* out, int32_t n);
    void (*downsample)(HalfbandFilter& filter, const float* in, float* out, int32_t n);
};

// Four lanes: SSE2 on x86-64, NEON on arm64 (and on 32-bit ARM built with
// NEON); one output at a time on 32-bit ARM with VFP alone.
extern const HalfbandKernels kBaselineHalfbandKernels;

#if defined(TARNCOMP_HALFBAND_AVX)
// Eight lanes, for x86-64 processors with AVX.
extern const HalfbandKernels kAvxHalfbandKernels;
#endif

// The set this module uses on this processor (kernel_selection.cpp).
HalfbandKernel selectedHalfbandKernel();

// The set built for `kernel`, or null when this build has none.
const HalfbandKernels* halfbandKernelsFor(HalfbandKernel kernel);

// The set the block functions of every filter call: the module's selection,
// taken when it is loaded, and read once per block call. Only tests and
// benchmarks change it, between runs (halfband_kernel_choice.h).
extern std::atomic<const HalfbandKernels*> activeHalfbandKernels;

}  // namespace tarn
