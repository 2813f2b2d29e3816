// The half-band block functions with eight lanes, built for AVX. Only this
// file is compiled for AVX; the filter calls it only on processors that
// report AVX and its register state enabled by the operating system.
#include "compressor/halfband_passes.h"

namespace tarn {

namespace {
using EightLanes = float __attribute__((vector_size(32)));
}  // namespace

const HalfbandKernels kAvxHalfbandKernels = HalfbandPasses<EightLanes>::kernels;

}  // namespace tarn
