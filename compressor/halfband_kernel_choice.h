// Which half-band passes every filter runs, for tests and benchmarks that
// run each set in turn. Built into a library of its own
// (tarncomp_halfband_choice), never into a module: the module takes its set
// once, when it is loaded, and nothing in it changes that.
#pragma once

#include "compressor/halfband_filter.h"

namespace tarn {

// The set the block functions of every filter use now.
HalfbandKernel activeHalfbandKernel();

// Makes every filter use `kernel` from now on; false, and no change, when
// this build lacks it or no kernel of the catalog that the processor runs
// uses it. Not while audio is processed.
bool useHalfbandKernel(HalfbandKernel kernel);

}  // namespace tarn
