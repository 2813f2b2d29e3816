// tarncomp_replay_chain(periods, scratch): runs the recorded feedback chain
// (bench/chain-avx2fma.s, eight core samples of the avx2fma kernel) period
// after period, exactly as recorded, so that its latency can be timed on the
// processor at hand: the floor measured, beside the one llvm-mca models.
//
// The recording is the chain alone (no branches, no loop counting, folded
// constants read from a register), so nothing but its own dependencies
// limits it. Its values are not the signal's: the constants and the
// logarithm's tables read one block of 1.0f here, and the pointers the
// kernel used point into the caller's scratch. Timing does not depend on
// them (the caller flushes subnormals, and no instruction of the chain
// takes longer for other finite values, NaNs or infinities on the
// processors measured; docs/speed.md). What carries from one period to the
// next is what the kernel carries: the envelope, gain, saturator and DC
// blocker registers at the end of the recording feed its start.
//
// The recording may use every general register but rsp, rbp and r8, and
// xmm0 to xmm15: its memory operands are the stack's slots, the constants,
// the logarithm's tables and the slots bench/trace_chain.py gave the core's
// input and output arrays, all off rbp or rip; the count lives in r8.
    .text
    .globl tarncomp_replay_chain
    .type tarncomp_replay_chain, @function
tarncomp_replay_chain:
    push %rbp
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    mov %rdi, %r8
    // The slots below and above rbp, all within the 8 KiB scratch.
    lea 0x800(%rsi), %rbp
    // Whichever registers carry the state from one period to the next
    // start from zero.
    vzeroall
    test %r8, %r8
    jz 2f
1:
#include "chain-avx2fma-replay.s"
    dec %r8
    jnz 1b
2:
    vzeroupper
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    pop %rbp
    ret
    .size tarncomp_replay_chain, .-tarncomp_replay_chain

    .section .rodata
    .balign 64
chain_constants:
    .rept 1024
    .float 1.0
    .endr

    .section .note.GNU-stack, "", @progbits
