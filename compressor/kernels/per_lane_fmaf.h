// The fused steps of a kernel whose instruction set has no vector fused
// multiply-add: one __builtin_fmaf per used lane, which rounds once exactly
// like the instruction (a vfma where the unit is compiled for one, the C
// library's fmaf otherwise). Included by such a kernel inside its anonymous
// namespace, after it has declared its Pair and Quad types, so every kernel
// keeps its own copy compiled with its own flags.
#pragma once

inline float fusedLane(float a, float b, float c) {
    return __builtin_fmaf(a, b, c);
}

#include "compressor/kernels/fused_per_lane.h"
