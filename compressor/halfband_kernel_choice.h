// Which half-band passes every filter runs, for tests and benchmarks that
// run each set in turn. Built into a library of its own
// (tarncomp_halfband_choice), never into a module: the module takes its set
// once, when it is loaded, and nothing in it changes that.
#pragma once

#include "compressor/halfband_filter.h"

namespace tarn {

// The set the block functions of every filter use now.
HalfbandKernel activeHalfbandKernel();

// Whether this build has `kernel` and a kernel of the catalog that the
// processor runs uses it. Changes nothing.
bool halfbandKernelRuns(HalfbandKernel kernel);

// Makes every filter use `kernel` from now on; false, and no change, where
// it does not run. Not while audio is processed.
bool useHalfbandKernel(HalfbandKernel kernel);

}  // namespace tarn
