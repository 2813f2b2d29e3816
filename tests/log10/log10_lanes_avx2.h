// log10RoundedLanes compiled for AVX2 and FMA: out[i] = log10(in[i]) for an
// even count. Call only where the processor has both.
#pragma once

#include <cstddef>

void log10LanesAvx2(const float* in, float* out, size_t count);
