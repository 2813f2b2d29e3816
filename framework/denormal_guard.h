// DenormalGuard: flush-to-zero for the lifetime of a scope, on the calling
// thread only.
//
// Construction saves the thread's floating-point control word and sets the
// flush-to-zero bits; destruction writes back exactly the saved word, so the
// host's thread leaves processReplacing in the mode it entered with, even
// if the host had set other bits meanwhile in the saved word. Realtime-safe:
// two register accesses, no allocation, no system call.
//   x86-64:  MXCSR, FTZ (bit 15) and DAZ (bit 6).
//   aarch64: FPCR, FZ (bit 24).
//   armhf:   FPSCR, FZ (bit 24).
// Other targets: no-op (the word reads as 0).
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace zor {

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
using FpControlWord = uint32_t;
constexpr FpControlWord kFlushToZeroBits = (1u << 15) | (1u << 6);
inline FpControlWord readFpControl() {
    return _mm_getcsr();
}
inline void writeFpControl(FpControlWord word) {
    _mm_setcsr(word);
}
#elif defined(__aarch64__)
using FpControlWord = uint64_t;
constexpr FpControlWord kFlushToZeroBits = uint64_t{1} << 24;
inline FpControlWord readFpControl() {
    FpControlWord word;
    asm volatile("mrs %0, fpcr" : "=r"(word) : : "memory");
    return word;
}
inline void writeFpControl(FpControlWord word) {
    asm volatile("msr fpcr, %0" : : "r"(word) : "memory");
}
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
using FpControlWord = uint32_t;
constexpr FpControlWord kFlushToZeroBits = 1u << 24;
inline FpControlWord readFpControl() {
    FpControlWord word;
    asm volatile("vmrs %0, fpscr" : "=r"(word) : : "memory");
    return word;
}
inline void writeFpControl(FpControlWord word) {
    asm volatile("vmsr fpscr, %0" : : "r"(word) : "memory");
}
#else
using FpControlWord = uint32_t;
constexpr FpControlWord kFlushToZeroBits = 0;
inline FpControlWord readFpControl() {
    return 0;
}
inline void writeFpControl(FpControlWord) {}
#endif

class DenormalGuard {
public:
    DenormalGuard() : saved_(readFpControl()) { writeFpControl(saved_ | kFlushToZeroBits); }
    ~DenormalGuard() { writeFpControl(saved_); }

    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    FpControlWord saved_;
};

}  // namespace zor
