// The upper halves of the vector registers after processReplacing. A kernel
// that uses 256-bit registers must clear them before it returns: while they
// are in use, the legacy SSE code that a host or another plug-in runs next
// pays for that state on every instruction. Drives the built module as a
// host does, with oversampling off, on and switching, and asks the processor
// (XGETBV with ECX = 1) after every call whether the state is still in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "host/vst_host.h"
#include "support/module_path.h"

namespace {

#if defined(__x86_64__)
// Whether XGETBV reports which register states are in use (XINUSE).
bool canAskStateInUse() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) return false;
    if (__get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0) return false;
    return (a & (1u << 2)) != 0;
}

// Bit 2 of XINUSE: the upper halves of the ymm registers are in use.
bool upperHalvesInUse() {
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
}
#endif

TEST(KernelVectorState, UpperHalvesAreClearAfterEveryProcessReplacing) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "x86-64 only";
#else
    if (!canAskStateInUse()) GTEST_SKIP() << "this processor does not report the state in use";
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
            for (int32_t i = 0; i < kBlockFrames; ++i) {
                left[static_cast<size_t>(i)] =
                    0.5f * static_cast<float>((block * 7 + i) % 23) / 23.0f;
                right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
            }
            instance->process(channels, channels, kBlockFrames);
            ASSERT_FALSE(upperHalvesInUse()) << c.name << ", block " << block;
        }
    }
#endif
}

}  // namespace
