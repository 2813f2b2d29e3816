// The upper halves of the vector registers after processReplacing (x86-64).
// A kernel that uses 256-bit registers must clear them before it returns:
// while they are in use, the legacy SSE code that a host or another plug-in
// runs next pays for that state on every instruction. Drives the built
// module as a host does, with oversampling off, on and switching, and asks
// after every call whether the state is still in use: the processor itself
// (XGETBV with ECX = 1) where it reports that, otherwise whether any ymm
// register's upper half holds something (vzeroupper clears them all). On a
// processor without AVX no code can leave that state in use.
#if defined(__x86_64__)
#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/vst_host.h"
#include "support/module_path.h"

namespace {

enum class StateCheck { None, InUseBits, UpperHalves };

StateCheck availableCheck() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return StateCheck::None;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return StateCheck::None;
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return StateCheck::None;  // the system has not enabled AVX state
    if (__get_cpuid_count(0xD, 1, &a, &b, &c, &d) != 0 && (a & (1u << 2)) != 0) {
        return StateCheck::InUseBits;
    }
    return StateCheck::UpperHalves;
}

// Bit 2 of XINUSE: the upper halves of the ymm registers are in use.
bool upperStateInUse() {
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
}

__attribute__((target("avx"), noinline)) bool upperHalvesHoldSomething() {
    alignas(32) uint8_t upper[16 * 16];
    asm volatile(
        "vextractf128 $1, %%ymm0, 0(%0)\n\t"
        "vextractf128 $1, %%ymm1, 16(%0)\n\t"
        "vextractf128 $1, %%ymm2, 32(%0)\n\t"
        "vextractf128 $1, %%ymm3, 48(%0)\n\t"
        "vextractf128 $1, %%ymm4, 64(%0)\n\t"
        "vextractf128 $1, %%ymm5, 80(%0)\n\t"
        "vextractf128 $1, %%ymm6, 96(%0)\n\t"
        "vextractf128 $1, %%ymm7, 112(%0)\n\t"
        "vextractf128 $1, %%ymm8, 128(%0)\n\t"
        "vextractf128 $1, %%ymm9, 144(%0)\n\t"
        "vextractf128 $1, %%ymm10, 160(%0)\n\t"
        "vextractf128 $1, %%ymm11, 176(%0)\n\t"
        "vextractf128 $1, %%ymm12, 192(%0)\n\t"
        "vextractf128 $1, %%ymm13, 208(%0)\n\t"
        "vextractf128 $1, %%ymm14, 224(%0)\n\t"
        "vextractf128 $1, %%ymm15, 240(%0)\n\t"
        :
        : "r"(upper)
        : "memory");
    const uint8_t zero[sizeof upper] = {};
    return std::memcmp(upper, zero, sizeof upper) != 0;
}

TEST(KernelVectorState, UpperHalvesAreClearAfterEveryProcessReplacing) {
    const StateCheck check = availableCheck();
    testhost::LoadError error = testhost::LoadError::None;
    std::string detail;
    auto module = testhost::Module::open(testsupport::modulePath(), error, &detail);
    ASSERT_NE(module, nullptr) << testhost::describe(error) << " " << detail;

    constexpr int32_t kBlockFrames = 200;  // spans of whole and partial stages
    constexpr int kBlocks = 40;
    struct Case {
        const char* name;
        int switchEvery;  // blocks between oversampling toggles; 0 never
        float oversample;
    };
    const Case cases[] = {{"off", 0, 0.0f}, {"2x", 0, 1.0f}, {"switching", 6, 0.0f}};
    for (const Case& c : cases) {
        auto instance = testhost::Instance::create(*module, testhost::HostScript{}, error);
        ASSERT_NE(instance, nullptr) << c.name;
        instance->setSampleRate(48000.0f);
        instance->setBlockSize(kBlockFrames);
        instance->setParameter(10, c.oversample);  // oversample
        instance->setMains(true);
        std::vector<float> left(kBlockFrames), right(kBlockFrames);
        float* channels[2] = {left.data(), right.data()};
        float oversample = c.oversample;
        for (int block = 0; block < kBlocks; ++block) {
            if (c.switchEvery != 0 && block % c.switchEvery == 0) {
                oversample = 1.0f - oversample;
                instance->setParameter(10, oversample);
            }
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = 0.5f * static_cast<float>((block * 7 + static_cast<int>(i)) % 23) / 23.0f;
                right[i] = -left[i];
            }
            instance->process(channels, channels, kBlockFrames);
            const bool inUse = check == StateCheck::InUseBits     ? upperStateInUse()
                               : check == StateCheck::UpperHalves ? upperHalvesHoldSomething()
                                                                  : false;
            ASSERT_FALSE(inUse) << c.name << ", block " << block;
        }
    }
}

}  // namespace
#endif
