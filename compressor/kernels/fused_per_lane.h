// A kernel's fused steps for its Pair and Quad vectors, one fusedLane call
// per used lane, for instruction sets without a vector fused multiply-add.
// Included inside the kernel's anonymous namespace after its Pair and Quad
// types and its fusedLane(a, b, c), which rounds a * b + c once.
#pragma once

inline Pair fusedPair(Pair a, Pair b, Pair c) {
    Pair r = {};
    r[0] = fusedLane(a[0], b[0], c[0]);
    r[1] = fusedLane(a[1], b[1], c[1]);
    return r;
}

inline Quad fusedQuad(Quad a, Quad b, Quad c) {
    Quad r;
    for (int lane = 0; lane < 4; ++lane) r[lane] = fusedLane(a[lane], b[lane], c[lane]);
    return r;
}
