// The fused steps of a kernel whose instruction set has no vector fused
// multiply-add: one __builtin_fmaf per used lane, which rounds once exactly
// like the instruction (a vfma where the unit is compiled for one, the C
// library's fmaf otherwise). Included by such a kernel inside its anonymous
// namespace, after it has declared its Pair and Quad types, so every kernel
// keeps its own copy compiled with its own flags.
#pragma once

inline Pair fusedPair(Pair a, Pair b, Pair c) {
    Pair r = {};
    r[0] = __builtin_fmaf(a[0], b[0], c[0]);
    r[1] = __builtin_fmaf(a[1], b[1], c[1]);
    return r;
}

inline Quad fusedQuad(Quad a, Quad b, Quad c) {
    Quad r;
    for (int lane = 0; lane < 4; ++lane) r[lane] = __builtin_fmaf(a[lane], b[lane], c[lane]);
    return r;
}
