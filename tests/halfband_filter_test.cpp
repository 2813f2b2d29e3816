#include "compressor/halfband_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "compressor/halfband_kernel_choice.h"
#include "framework/denormal_guard.h"
#include "support/float_bits.h"

namespace {

using testbits::bitsOf;
using testbits::fromBits;

using tarn::activeHalfbandKernel;
using tarn::HalfbandFilter;
using tarn::HalfbandKernel;
using tarn::halfbandKernelRuns;
using tarn::useHalfbandKernel;

HalfbandFilter designedFilter() {
    HalfbandFilter filter;
    filter.design();
    return filter;
}

// Magnitude response in dB of the full 63-tap filter, frequency in cycles
// per sample of the doubled rate (0..0.5).
double responseDb(const HalfbandFilter& filter, double frequency) {
    const double pi = 3.14159265358979323846;
    double sum = 0.5;  // centre tap
    for (int k = 0; k < 32; ++k) {
        sum += filter.coeff[k] * std::cos(2.0 * pi * frequency * (2 * k - 31));
    }
    return 20.0 * std::log10(std::fabs(sum));
}

TEST(HalfbandDesign, TapsAreTheSameBitsOnEveryTarget) {
    // The design runs in double precision through the C library's sin; these
    // are the single-precision taps every build must reproduce bit for bit,
    // or the platforms would not sound identical. Taps 16..31 mirror these.
    const float expected[16] = {
        -0x1.92e8b8p-16f, 0x1.c954cp-14f, -0x1.33d1eep-12f, 0x1.4e8d3p-11f,
        -0x1.405c22p-10f, 0x1.1944bep-9f, -0x1.cf4342p-9f,  0x1.6b4ef4p-8f,
        -0x1.1278bep-7f,  0x1.938e96p-7f, -0x1.23b652p-6f,  0x1.a40c3cp-6f,
        -0x1.331ceep-5f,  0x1.d8e016p-5f, -0x1.a39acp-4f,   0x1.44aecp-2f,
    };
    const HalfbandFilter filter = designedFilter();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(filter.coeff[k], expected[k]) << "tap " << k;
}

TEST(HalfbandDesign, TapsAreSymmetricAlternatingAndShrinkOutward) {
    const HalfbandFilter filter = designedFilter();
    for (int k = 0; k < 32; ++k) EXPECT_EQ(filter.coeff[k], filter.coeff[31 - k]) << "tap " << k;

    // The two centre taps are positive; going outward the sign flips at
    // every step and the magnitude falls, down to a negative tap 0.
    EXPECT_GT(filter.coeff[15], 0.0f);
    for (int k = 14; k >= 0; --k) {
        EXPECT_LT(filter.coeff[k] * filter.coeff[k + 1], 0.0f) << "tap " << k;
        EXPECT_LT(std::fabs(filter.coeff[k]), std::fabs(filter.coeff[k + 1])) << "tap " << k;
    }
    EXPECT_LT(filter.coeff[0], 0.0f);
}

TEST(HalfbandDesign, TapsSumToOneHalfSoDcPassesAtUnity) {
    const HalfbandFilter filter = designedFilter();
    double sum = 0.0;
    for (float tap : filter.coeff) sum += tap;
    // Each stored tap is rounded to single precision after normalising.
    EXPECT_NEAR(sum, 0.5, 32 * 0x1p-25);
}

TEST(HalfbandDesign, PassbandIsFlatAndStopbandIsDeep) {
    const HalfbandFilter filter = designedFilter();
    EXPECT_NEAR(responseDb(filter, 0.25), -6.0206, 1e-3);  // half-band: -6 dB at a quarter
    for (int i = 0; i <= 200; ++i) {
        const double passband = 0.2 * i / 200;
        EXPECT_NEAR(responseDb(filter, passband), 0.0, 0.01) << "at " << passband;
        const double stopband = 0.3 + 0.2 * i / 200;
        EXPECT_LT(responseDb(filter, stopband), -75.0) << "at " << stopband;
    }
}

// Runs GetParam() zero calls first, so that the impulse lands on every
// position of a pass and the responses are checked across the move of the
// history back to the front.
class HalfbandImpulse : public ::testing::TestWithParam<int> {
protected:
    HalfbandFilter filter = designedFilter();
};

TEST_P(HalfbandImpulse, InterpolatorGivesTwiceEachTapAndTheCentreAfter15Calls) {
    float y0, y1;
    for (int i = 0; i < GetParam(); ++i) filter.upsample(0.0f, y0, y1);
    for (int call = 0; call < 70; ++call) {
        filter.upsample(call == 0 ? 1.0f : 0.0f, y0, y1);
        EXPECT_EQ(y0, call < 32 ? 2.0f * filter.coeff[call] : 0.0f) << "call " << call;
        EXPECT_EQ(y1, call == 15 ? 1.0f : 0.0f) << "call " << call;
    }
}

TEST_P(HalfbandImpulse, DecimatorWeighsEvenInputsByTapsAndOddInputByHalf) {
    // An impulse as z0 meets the odd taps; one as z1 meets only the centre,
    // sixteen calls later.
    HalfbandFilter odd = filter;
    for (int i = 0; i < GetParam(); ++i) {
        filter.downsample(0.0f, 0.0f);
        odd.downsample(0.0f, 0.0f);
    }
    for (int call = 0; call < 70; ++call) {
        const float impulse = call == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(filter.downsample(impulse, 0.0f), call < 32 ? filter.coeff[call] : 0.0f)
            << "call " << call;
        EXPECT_EQ(odd.downsample(0.0f, impulse), call == 16 ? 0.5f : 0.0f) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPassPosition, HalfbandImpulse,
                         ::testing::Range(0, HalfbandFilter::kPassLength + 2));

TEST(HalfbandFilter, ConstantInputsSettleToTheSameConstant) {
    for (float level : {1.0f, -0.25f, 3.0f, 1e-3f}) {
        HalfbandFilter filter = designedFilter();
        float y0 = 0.0f, y1 = 0.0f, decimated = 0.0f;
        for (int call = 0; call < 100; ++call) {
            filter.upsample(level, y0, y1);
            decimated = filter.downsample(level, level);
        }
        const float tolerance = std::fabs(level) * 1e-6f;
        EXPECT_NEAR(y0, level, tolerance);
        EXPECT_EQ(y1, level);
        EXPECT_NEAR(decimated, level, tolerance);
    }
}

TEST(HalfbandFilter, HistoriesHoldTheLastInputsOldestFirstInFrontOfTheNext) {
    // Whatever mix of calls came before, the remembered inputs are one
    // contiguous run ending with the newest, and the start never runs past
    // a pass. Inputs are their own running numbers, so a slip shows.
    HalfbandFilter filter = designedFilter();
    std::vector<float> up, down, scratch(2 * 300);
    float next = 1.0f;
    for (const int32_t length : {1, 1, 3, 64, 1, 30, 33, 0, 200, 1, 63, 2, 65}) {
        for (int32_t i = 0; i < length; ++i) up.push_back(next++);
        for (int32_t i = 0; i < 2 * length; ++i) down.push_back(next++);
        if (length == 1) {
            float y0, y1;
            filter.upsample(up.back(), y0, y1);
            filter.downsample(down[down.size() - 2], down.back());
        } else {
            filter.upsampleBlock(up.data() + up.size() - length, scratch.data(), length);
            filter.downsampleBlock(down.data() + down.size() - 2 * length, scratch.data(), length);
        }
        ASSERT_LE(filter.upStart, HalfbandFilter::kPassLength);
        ASSERT_LE(filter.downStart, HalfbandFilter::kPassLength);
        for (int32_t age = 0; age < 31 && age < static_cast<int32_t>(up.size()); ++age) {
            EXPECT_EQ(filter.upHistory[filter.upStart + 30 - age], up[up.size() - 1 - age])
                << "after a call of " << length << ", input " << age << " calls ago";
        }
        const size_t pairs = down.size() / 2;
        for (size_t age = 0; age < 31 && age < pairs; ++age) {
            EXPECT_EQ(filter.downEven[filter.downStart + 30 - age], down[2 * (pairs - 1 - age)])
                << "after a call of " << length << ", z0 " << age << " pairs ago";
        }
        for (size_t age = 0; age < 16 && age < pairs; ++age) {
            EXPECT_EQ(filter.downOdd[filter.downStart + 15 - age], down[2 * (pairs - 1 - age) + 1])
                << "after a call of " << length << ", z1 " << age << " pairs ago";
        }
    }
}

TEST(HalfbandFilter, InterpolatorThenDecimatorDelays31HostFrames) {
    HalfbandFilter up = designedFilter();
    HalfbandFilter down = designedFilter();
    std::vector<float> out;
    for (int frame = 0; frame < 80; ++frame) {
        float y0, y1;
        up.upsample(frame == 0 ? 1.0f : 0.0f, y0, y1);
        out.push_back(down.downsample(y0, y1));
    }
    int peak = 0;
    for (int frame = 1; frame < 80; ++frame) {
        if (std::fabs(out[frame]) > std::fabs(out[peak])) peak = frame;
    }
    EXPECT_EQ(peak, 31);
    // A full-band impulse loses the part of its energy in the transition band.
    EXPECT_GT(out[31], 0.9f);
}

TEST(HalfbandFilter, ResetHistoryClearsStateButKeepsTaps) {
    const HalfbandFilter fresh = designedFilter();
    HalfbandFilter filter = fresh;
    float y0, y1;
    for (int call = 0; call < 40; ++call) {
        filter.upsample(0.5f, y0, y1);
        filter.downsample(0.25f, -0.25f);
    }
    filter.resetHistory();
    for (int k = 0; k < 32; ++k) EXPECT_EQ(filter.coeff[k], fresh.coeff[k]);
    for (float value : filter.upHistory) EXPECT_EQ(value, 0.0f);
    for (float value : filter.downEven) EXPECT_EQ(value, 0.0f);
    for (float value : filter.downOdd) EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(filter.upStart, 0);
    EXPECT_EQ(filter.downStart, 0);
}

// The per-sample filter on a ring stored twice, summing k = 0..31 in order:
// the plain scalar form every block call must reproduce bit for bit.
struct ReferenceHalfband {
    float coeff[32];
    float up[64] = {};
    int upPos = 0;
    float down[126] = {};
    int downPos = 0;

    explicit ReferenceHalfband(const HalfbandFilter& taps) {
        std::memcpy(coeff, taps.coeff, sizeof coeff);
    }

    void upsample(float x, float& y0, float& y1) {
        upPos = upPos == 0 ? 31 : upPos - 1;
        up[upPos] = up[upPos + 32] = x;
        float acc = 0.0f;
        for (int k = 0; k < 32; ++k) acc = acc + coeff[k] * up[upPos + k];
        y0 = 2.0f * acc;
        y1 = up[upPos + 15];
    }

    float downsample(float z0, float z1) {
        downPos = downPos == 0 ? 62 : downPos - 1;
        down[downPos] = down[downPos + 63] = z0;
        float acc = 0.5f * down[downPos + 31];
        for (int k = 0; k < 32; ++k) acc = acc + coeff[k] * down[downPos + 2 * k];
        downPos = downPos == 0 ? 62 : downPos - 1;
        down[downPos] = down[downPos + 63] = z1;
        return acc;
    }
};

constexpr uint32_t kSeed = 0x5eed1234u;

enum class Signal { Random, Impulse, Subnormal };

const char* nameOf(Signal signal) {
    switch (signal) {
        case Signal::Random:
            return "random";
        case Signal::Impulse:
            return "impulse";
        case Signal::Subnormal:
            return "subnormal";
    }
    return "?";
}

// Random: full-scale values from raw generator bits, the same on every
// target. Impulse: a unit impulse at the start and one in the middle.
// Subnormal: subnormals of both signs between tiny normals whose products
// with the taps fall into the subnormal range.
std::vector<float> makeSignal(Signal signal, size_t count, std::mt19937& rng) {
    std::vector<float> values(count, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = rng();
        switch (signal) {
            case Signal::Random:
                values[i] = static_cast<float>(static_cast<int32_t>(bits) >> 7) * 0x1p-24f;
                break;
            case Signal::Impulse:
                values[i] = (i == 0 || i == count / 2) ? 1.0f : 0.0f;
                break;
            case Signal::Subnormal:
                values[i] = i % 2 == 0 ? fromBits((bits & 0x807fffffu) | 1u)
                                       : std::numeric_limits<float>::min() *
                                             (1.0f + static_cast<float>(bits >> 30));
                break;
        }
    }
    return values;
}

// A buffer with guard words on both sides, its payload starting `misalign`
// floats past a 16-byte boundary, so that writes outside it are caught and
// no alignment can be assumed.
class GuardedBuffer {
public:
    static constexpr size_t kGuardWords = 8;
    static constexpr uint32_t kGuardBits = 0x7fc0dead;  // a quiet NaN nobody computes

    GuardedBuffer(size_t count, size_t misalign)
        : storage_(count + misalign + 2 * kGuardWords + 4, fromBits(kGuardBits)),
          offset_(kGuardWords + misalign + alignmentPad()),
          count_(count) {}

    float* data() { return storage_.data() + offset_; }

    bool guardsIntact() const {
        for (size_t i = 0; i < storage_.size(); ++i) {
            if (i >= offset_ && i < offset_ + count_) continue;
            if (bitsOf(storage_[i]) != kGuardBits) return false;
        }
        return true;
    }

private:
    // Floats from the start of the storage to the next 16-byte boundary.
    size_t alignmentPad() const {
        const auto address = reinterpret_cast<uintptr_t>(storage_.data() + kGuardWords);
        return ((16 - address % 16) % 16) / sizeof(float);
    }

    std::vector<float> storage_;
    size_t offset_;
    size_t count_;
};

std::string firstDifference(const std::vector<float>& expected, const float* actual) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (bitsOf(expected[i]) != bitsOf(actual[i])) {
            return "differs at " + std::to_string(i) + ": expected " + std::to_string(expected[i]) +
                   ", got " + std::to_string(actual[i]);
        }
    }
    return "";
}

const char* nameOf(HalfbandKernel kernel) {
    return kernel == HalfbandKernel::Avx ? "avx" : "baseline";
}

// Runs a test on one kernel of the block functions and puts back the one the
// module chose afterwards. Only the kernels this processor runs are
// instantiated (kernelsHere), so a kernel that cannot be chosen is a failure.
class KernelChoice {
public:
    bool use(HalfbandKernel kernel) { return useHalfbandKernel(kernel); }
    ~KernelChoice() { useHalfbandKernel(chosen_); }

private:
    HalfbandKernel chosen_ = activeHalfbandKernel();
};

#define USE_KERNEL(choice, kernel) \
    if (!(choice).use(kernel)) FAIL() << nameOf(kernel) << " kernel: not on this build or processor"

// The kernels this target is built with that this processor runs: on
// x86-64 the AVX one only where the AVX2 kernel runs (an emulated older
// model runs the baseline alone).
std::vector<HalfbandKernel> kernelsHere() {
    std::vector<HalfbandKernel> kernels;
    for (const HalfbandKernel kernel : {HalfbandKernel::Baseline, HalfbandKernel::Avx}) {
        if (halfbandKernelRuns(kernel)) kernels.push_back(kernel);
    }
    return kernels;
}

struct BlockCase {
    int32_t frames;   // host-rate samples of the block under test
    int32_t primed;   // per-sample calls before it, so the history is not empty
    size_t misalign;  // payload offset from a 16-byte boundary, in floats
    Signal signal;
    HalfbandKernel kernel;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.frames << " frames after " << c.primed << " per-sample calls, " << nameOf(c.signal)
        << " input, " << c.misalign << " floats off alignment, " << nameOf(c.kernel) << " kernel";
}

class HalfbandBlock : public ::testing::TestWithParam<BlockCase> {
protected:
    void SetUp() override {
        const BlockCase c = GetParam();
        USE_KERNEL(kernelChoice, c.kernel);
        filter = designedFilter();
        std::mt19937 rng(kSeed);
        prefix = makeSignal(Signal::Random, 2 * static_cast<size_t>(c.primed), rng);
        upInput = makeSignal(c.signal, static_cast<size_t>(c.frames), rng);
        downInput = makeSignal(c.signal, 2 * static_cast<size_t>(c.frames), rng);
    }

    KernelChoice kernelChoice;
    HalfbandFilter filter;
    std::vector<float> prefix, upInput, downInput;
};

TEST_P(HalfbandBlock, InterpolatorBlockMatchesScalarAndPerSampleCalls) {
    const BlockCase c = GetParam();
    SCOPED_TRACE(std::string(nameOf(c.signal)) + " input, seed " + std::to_string(kSeed));
    zor::DenormalGuard flushToZero;
    ReferenceHalfband reference(filter);
    HalfbandFilter perSample = filter;
    float y0, y1;
    for (int32_t i = 0; i < c.primed; ++i) {
        reference.upsample(prefix[i], y0, y1);
        filter.upsample(prefix[i], y0, y1);
        perSample.upsample(prefix[i], y0, y1);
    }
    std::vector<float> expected, perSampleOut;
    for (const float x : upInput) {
        reference.upsample(x, y0, y1);
        expected.insert(expected.end(), {y0, y1});
        perSample.upsample(x, y0, y1);
        perSampleOut.insert(perSampleOut.end(), {y0, y1});
    }

    GuardedBuffer in(upInput.size(), c.misalign);
    GuardedBuffer out(expected.size(), (c.misalign + 1) % 4);
    std::copy(upInput.begin(), upInput.end(), in.data());
    filter.upsampleBlock(in.data(), out.data(), c.frames);

    EXPECT_EQ(firstDifference(expected, out.data()), "");
    EXPECT_EQ(firstDifference(expected, perSampleOut.data()), "");
    EXPECT_EQ(firstDifference(upInput, in.data()), "") << "the input was written to";
    EXPECT_TRUE(in.guardsIntact());
    EXPECT_TRUE(out.guardsIntact());
}

TEST_P(HalfbandBlock, DecimatorBlockMatchesScalarAndPerSampleCalls) {
    const BlockCase c = GetParam();
    SCOPED_TRACE(std::string(nameOf(c.signal)) + " input, seed " + std::to_string(kSeed));
    zor::DenormalGuard flushToZero;
    ReferenceHalfband reference(filter);
    HalfbandFilter perSample = filter;
    for (int32_t i = 0; i < c.primed; ++i) {
        reference.downsample(prefix[2 * i], prefix[2 * i + 1]);
        filter.downsample(prefix[2 * i], prefix[2 * i + 1]);
        perSample.downsample(prefix[2 * i], prefix[2 * i + 1]);
    }
    std::vector<float> expected, perSampleOut;
    for (int32_t i = 0; i < c.frames; ++i) {
        expected.push_back(reference.downsample(downInput[2 * i], downInput[2 * i + 1]));
        perSampleOut.push_back(perSample.downsample(downInput[2 * i], downInput[2 * i + 1]));
    }

    GuardedBuffer in(downInput.size(), c.misalign);
    GuardedBuffer out(expected.size(), (c.misalign + 3) % 4);
    std::copy(downInput.begin(), downInput.end(), in.data());
    filter.downsampleBlock(in.data(), out.data(), c.frames);

    EXPECT_EQ(firstDifference(expected, out.data()), "");
    EXPECT_EQ(firstDifference(expected, perSampleOut.data()), "");
    EXPECT_EQ(firstDifference(downInput, in.data()), "") << "the input was written to";
    EXPECT_TRUE(in.guardsIntact());
    EXPECT_TRUE(out.guardsIntact());
}

std::vector<BlockCase> blockCases() {
    std::vector<BlockCase> cases;
    // Lengths around the vector widths, the group of vectors and the pass.
    for (const HalfbandKernel kernel : kernelsHere()) {
        for (const int32_t frames : {0, 1, 3, 15, 33, 64, 100, 129, 4095}) {
            for (const Signal signal : {Signal::Random, Signal::Impulse, Signal::Subnormal}) {
                cases.push_back({frames, 0, 0, signal, kernel});
            }
            for (size_t misalign = 1; misalign < 4; ++misalign) {
                const int32_t primed = 37 + static_cast<int32_t>(misalign);
                cases.push_back({frames, primed, misalign, Signal::Random, kernel});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, HalfbandBlock, ::testing::ValuesIn(blockCases()),
                         [](const ::testing::TestParamInfo<BlockCase>& caseInfo) {
                             const BlockCase& c = caseInfo.param;
                             return std::string(nameOf(c.kernel)) + "_" + std::to_string(c.frames) +
                                    "_after" + std::to_string(c.primed) + "_off" +
                                    std::to_string(c.misalign) + "_" + nameOf(c.signal);
                         });

class HalfbandEveryKernel : public ::testing::TestWithParam<HalfbandKernel> {
protected:
    void SetUp() override { USE_KERNEL(kernelChoice, GetParam()); }

    KernelChoice kernelChoice;
};

INSTANTIATE_TEST_SUITE_P(Kernels, HalfbandEveryKernel, ::testing::ValuesIn(kernelsHere()),
                         [](const ::testing::TestParamInfo<HalfbandKernel>& kernelInfo) {
                             return std::string(nameOf(kernelInfo.param));
                         });

TEST_P(HalfbandEveryKernel, BlocksAndPerSampleCallsInterleaveFreelyAcrossResets) {
    // Block lengths and per-sample calls in a random order, resets between
    // some of them; the whole stream must be the per-sample reference's.
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    const HalfbandFilter fresh = designedFilter();
    HalfbandFilter filter = fresh;
    ReferenceHalfband reference(fresh);
    std::mt19937 rng(kSeed);
    const int32_t lengths[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 31, 63, 64, 65, 100};
    std::vector<float> out(2 * 100);
    for (int32_t step = 0; step < 400; ++step) {
        if (rng() % 40 == 0) {
            filter.resetHistory();
            reference = ReferenceHalfband(fresh);
        }
        const bool perSample = rng() % 3 == 0;
        const int32_t frames = perSample ? 1 : lengths[rng() % std::size(lengths)];
        const std::vector<float> x =
            makeSignal(Signal::Random, 3 * static_cast<size_t>(frames), rng);
        std::vector<float> expectedUp, expectedDown;
        for (int32_t i = 0; i < frames; ++i) {
            float y0, y1;
            reference.upsample(x[i], y0, y1);
            expectedUp.insert(expectedUp.end(), {y0, y1});
            expectedDown.push_back(reference.downsample(x[frames + 2 * i], x[frames + 2 * i + 1]));
        }
        if (perSample) {
            filter.upsample(x[0], out[0], out[1]);
        } else {
            filter.upsampleBlock(x.data(), out.data(), frames);
        }
        ASSERT_EQ(firstDifference(expectedUp, out.data()), "") << "up, step " << step;
        if (perSample) {
            out[0] = filter.downsample(x[1], x[2]);
        } else {
            filter.downsampleBlock(x.data() + frames, out.data(), frames);
        }
        ASSERT_EQ(firstDifference(expectedDown, out.data()), "") << "down, step " << step;
    }
}

}  // namespace
