// The lane forms of TarnComp's logarithm and power of ten compiled as the
// x86-64-v3 kernel compiles them (AVX2 and FMA enabled, nothing contracted),
// for the exhaustive tests to compare with the baseline build. Each takes
// an even count. Call only where the processor has both features.
#pragma once

#include <cstddef>

void log10LanesAvx2(const float* in, float* out, size_t count);
void powerOfTenLanesAvx2(const float* in, float* out, size_t count);
