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
// The recording uses rax, rbx, rcx, rdx, rsi, rdi, rbp, r12 to r15 and
// xmm0 to xmm15; the count lives in r8.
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
    // Stack slots below rbp (spilled coefficients, the largest reduction),
    // the output stores off r12 and the two inputs off r13 and r14: all
    // within the 8 KiB scratch, at index rbx = 0.
    lea 0x800(%rsi), %rbp
    lea 0x900(%rsi), %r12
    lea 0x1000(%rsi), %r13
    lea 0x1100(%rsi), %r14
    xor %ebx, %ebx
    xor %r15d, %r15d
    vxorps %xmm2, %xmm2, %xmm2
    vxorps %xmm4, %xmm4, %xmm4
    vxorps %xmm6, %xmm6, %xmm6
    vxorps %xmm7, %xmm7, %xmm7
    vxorps %xmm14, %xmm14, %xmm14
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
