// Flush-to-zero as the shipped module does it, on whichever target the suite
// is built for (x86-64 MXCSR FTZ+DAZ, arm64 FPCR.FZ, armhf FPSCR.FZ; the ARM
// builds run under qemu-user, which emulates FZ). The processing driver's own
// tests look at the mode from inside processBlock; these drive the built
// TarnComp.so through the whole signal path as a host does: subnormal input
// and state decaying through the subnormal range count as zero, and the
// caller's mode comes back unchanged whatever it was, flushing included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/denormal_guard.h"
#include "host/vst_host.h"
#include "support/module_path.h"

namespace {

using zor::FpControlWord;
using zor::kFlushToZeroBits;

float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool isSubnormal(float value) {
    return std::fpclassify(value) == FP_SUBNORMAL;
}

// A bit of the control word that is not flush-to-zero, that the caller may
// have set and that processing must hand back as it found it: round towards
// zero on x86-64, default-NaN mode (bit 25) on ARM.
// kStatusBits are the sticky exception flags and comparison results that
// share the register with the mode on some targets; any arithmetic sets them
// (inexact above all), so they are not part of the mode compared here.
#if defined(__x86_64__)
constexpr FpControlWord kUnrelatedBits = FpControlWord{3} << 13;
constexpr FpControlWord kPartialFlushBits = FpControlWord{1} << 15;  // FTZ without DAZ
constexpr FpControlWord kStatusBits = 0x3F;
#elif defined(__aarch64__)
constexpr FpControlWord kUnrelatedBits = FpControlWord{1} << 25;
constexpr FpControlWord kPartialFlushBits = 0;
constexpr FpControlWord kStatusBits = 0;  // FPCR holds no flags; they live in FPSR
#elif defined(__arm__)
constexpr FpControlWord kUnrelatedBits = FpControlWord{1} << 25;
constexpr FpControlWord kPartialFlushBits = 0;
constexpr FpControlWord kStatusBits = 0xF800009Fu;  // NZCV, QC, IDC, IXC..IOC
#else
constexpr FpControlWord kUnrelatedBits = 0;
constexpr FpControlWord kPartialFlushBits = 0;
constexpr FpControlWord kStatusBits = 0;
#endif

// The calling thread's mode: the control word without the status flags.
FpControlWord currentMode() {
    return zor::readFpControl() & ~kStatusBits;
}

// The words a caller might enter processReplacing with.
std::vector<FpControlWord> callerWords() {
    const FpControlWord base = currentMode() & ~kFlushToZeroBits & ~kUnrelatedBits;
    std::vector<FpControlWord> words = {base, base | kFlushToZeroBits, base | kUnrelatedBits,
                                        base | kUnrelatedBits | kFlushToZeroBits};
    if (kPartialFlushBits != 0) words.push_back(base | kPartialFlushBits);
    return words;
}

// Sets the calling thread's control word for one scope and puts the one it
// found back afterwards, so a failing check cannot leak a mode into later tests.
class CallerMode {
public:
    explicit CallerMode(FpControlWord word) : previous_(zor::readFpControl()) {
        zor::writeFpControl(word);
    }
    ~CallerMode() { zor::writeFpControl(previous_); }

    CallerMode(const CallerMode&) = delete;
    CallerMode& operator=(const CallerMode&) = delete;

private:
    FpControlWord previous_;
};

// The built module, loaded and driven as a host would.
class FlushToZeroModule : public ::testing::Test {
protected:
    static constexpr int32_t kBlockFrames = 256;
    static constexpr float kSampleRateHz = 44100.0f;

    void SetUp() override {
        testhost::LoadError error = testhost::LoadError::None;
        std::string detail;
        module_ = testhost::Module::open(testsupport::modulePath(), error, &detail);
        ASSERT_NE(module_, nullptr) << testhost::describe(error) << " " << detail;
    }

    std::unique_ptr<testhost::Instance> start(bool oversampled,
                                              float sampleRateHz = kSampleRateHz) {
        testhost::LoadError error = testhost::LoadError::None;
        auto instance = testhost::Instance::create(*module_, testhost::HostScript{}, error);
        if (!instance) return nullptr;
        instance->setSampleRate(sampleRateHz);
        instance->setBlockSize(kBlockFrames);
        instance->setParameter(10, oversampled ? 1.0f : 0.0f);  // oversample
        instance->setMains(true);
        return instance;
    }

    std::unique_ptr<testhost::Module> module_;
};

TEST_F(FlushToZeroModule, SubnormalInputComesOutAsExactZeros) {
    for (const bool oversampled : {false, true}) {
        auto instance = start(oversampled);
        ASSERT_NE(instance, nullptr);
        uint32_t pattern = 0x00000001u;
        std::vector<float> inLeft(8 * kBlockFrames);
        std::vector<float> inRight(inLeft.size());
        for (size_t i = 0; i < inLeft.size(); ++i) {
            // Subnormals of both signs across the whole subnormal range.
            pattern = pattern * 1664525u + 1013904223u;
            inLeft[i] = fromBits((pattern & 0x807FFFFFu) | 1u);
            inRight[i] = fromBits(((pattern >> 3) & 0x007FFFFFu) | 1u);
        }
        std::vector<float> outLeft(inLeft.size(), 1.0f);
        std::vector<float> outRight(inLeft.size(), 1.0f);
        instance->processStereo(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(),
                                static_cast<int64_t>(inLeft.size()), kBlockFrames);
        for (size_t i = 0; i < outLeft.size(); ++i) {
            ASSERT_EQ(outLeft[i], 0.0f) << "oversampled " << oversampled << ", frame " << i;
            ASSERT_EQ(outRight[i], 0.0f) << "oversampled " << oversampled << ", frame " << i;
        }
    }
}

TEST_F(FlushToZeroModule, DecayingStateNeverReachesTheOutputAsSubnormals) {
    // A loud burst with a DC offset charges every filter and detector state;
    // the silence that follows lets them decay through the subnormal range,
    // where they must be flushed instead of lingering. At 8 kHz the DC
    // blocker's pole is low enough that its tail gets there within 3 s.
    constexpr float kLowRateHz = 8000.0f;
    constexpr int64_t kBurstFrames = 800;
    constexpr int64_t kTotalFrames = 24000;
    for (const bool oversampled : {false, true}) {
        auto instance = start(oversampled, kLowRateHz);
        ASSERT_NE(instance, nullptr);
        std::vector<float> inLeft(kTotalFrames, 0.0f);
        std::vector<float> inRight(kTotalFrames, 0.0f);
        uint32_t noise = 12345u;
        for (int64_t i = 0; i < kBurstFrames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float sample = static_cast<float>(static_cast<int32_t>(noise)) * 4.0e-10f;
            inLeft[static_cast<size_t>(i)] = sample + 0.3f;
            inRight[static_cast<size_t>(i)] = -sample;
        }
        std::vector<float> outLeft(kTotalFrames);
        std::vector<float> outRight(kTotalFrames);
        instance->processStereo(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(),
                                kTotalFrames, kBlockFrames);
        for (int64_t i = 0; i < kTotalFrames; ++i) {
            const auto at = static_cast<size_t>(i);
            ASSERT_FALSE(isSubnormal(outLeft[at]) || isSubnormal(outRight[at]))
                << "oversampled " << oversampled << ", frame " << i << ": " << outLeft[at] << " "
                << outRight[at];
        }
    }
}

TEST_F(FlushToZeroModule, CallerWordIsUnchangedAfterProcessReplacing) {
    auto instance = start(false);
    ASSERT_NE(instance, nullptr);
    std::vector<float> left(kBlockFrames, 0.25f);
    std::vector<float> right(kBlockFrames, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    for (const FpControlWord callerWord : callerWords()) {
        FpControlWord modeAfter = 0;
        {
            CallerMode mode(callerWord);
            instance->process(channels, channels, kBlockFrames);
            modeAfter = currentMode();
        }
        EXPECT_EQ(modeAfter, callerWord) << std::hex << "caller word " << callerWord;
    }
}

}  // namespace
