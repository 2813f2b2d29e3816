#include "bench/bench_subject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(TARNCOMP_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#endif

namespace peerbench {
namespace {

// TarnComp's switch warms the incoming core up for 128 frames and then
// crossfades over 512; a new switch can only begin once that has ended, at
// the start of a block. With blocks of 512 that is every 1024 frames, and
// every block size gets that same cadence, so that the rows for different
// block sizes carry the same switching load (640 of every 1024 frames run
// two cores) and differ only in what the block size itself costs.
constexpr int64_t kSwitchPeriodFrames = 1024;

// A 32-bit linear congruential generator (Numerical Recipes constants): the
// same numbers on every machine and compiler, unlike the standard
// distributions.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    // Uniform in [-1, 1) from the top 24 bits, exact in single precision.
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state_ >> 8) - (1 << 23)) /
               static_cast<float>(1 << 23);
    }

private:
    uint32_t state_;
};

int32_t findParameter(testhost::Instance& instance, const std::string& name) {
    for (int32_t i = 0; i < instance.numParameters(); ++i) {
        if (instance.parameterName(i) == name) return i;
    }
    return -1;
}

}  // namespace

NoiseSource::NoiseSource(int64_t cycleFrames, int32_t maxBlockFrames) : cycleFrames_(cycleFrames) {
    Lcg random(0x7a11c0deu);
    const size_t length = static_cast<size_t>(cycleFrames + maxBlockFrames);
    for (auto& channel : channels_) channel.resize(length);
    for (int64_t i = 0; i < cycleFrames; ++i) {
        for (auto& channel : channels_) channel[static_cast<size_t>(i)] = 0.3f * random.next();
    }
    // The tail repeats the start, so a block read across the end of the
    // cycle continues the same signal.
    for (auto& channel : channels_) {
        std::copy_n(channel.begin(), maxBlockFrames, channel.begin() + cycleFrames);
    }
}

std::unique_ptr<Subject> Subject::create(const testhost::Module& module, Oversampling mode,
                                         int32_t blockFrames, const NoiseSource& noise,
                                         zor::FpControlWord hostFpMode, std::string& error) {
    std::unique_ptr<Subject> subject(new Subject(noise));
    subject->mode_ = mode;
    subject->blockFrames_ = blockFrames;
    subject->hostFpMode_ = hostFpMode;

    testhost::LoadError loadError = testhost::LoadError::None;
    subject->instance_ = testhost::Instance::create(module, testhost::HostScript{}, loadError);
    zor::writeFpControl(hostFpMode);
    if (!subject->instance_) {
        error = testhost::describe(loadError);
        return nullptr;
    }
    testhost::Instance& instance = *subject->instance_;
    const vst2::AEffect* effect = instance.effect();
    if (effect->processReplacing == nullptr || effect->numOutputs < 1) {
        error = "the effect has no processReplacing or no outputs";
        return nullptr;
    }

    instance.dispatch(vst2::effOpen);
    subject->effectName_ = instance.effectName();
    instance.setSampleRate(kSampleRate);
    instance.setBlockSize(blockFrames);
    if (mode != Oversampling::Untouched) {
        subject->oversampleIndex_ = findParameter(instance, "Oversample");
        if (subject->oversampleIndex_ < 0) {
            error = "the module has no Oversample parameter";
            return nullptr;
        }
        subject->oversampleOn_ = mode == Oversampling::On;
        instance.setParameter(subject->oversampleIndex_, subject->oversampleOn_ ? 1.0f : 0.0f);
    }
    instance.setMains(true);
    instance.dispatch(vst2::effStartProcess);
    zor::writeFpControl(hostFpMode);

    // Inputs get their own copy of each block, so that a plug-in which
    // writes into its inputs cannot change what the next one hears; inputs
    // beyond the first two (a side chain) hear silence.
    const auto frames = static_cast<size_t>(blockFrames);
    subject->silence_.assign(frames, 0.0f);
    subject->outputStorage_.assign(static_cast<size_t>(effect->numInputs + effect->numOutputs),
                                   std::vector<float>(frames, 0.0f));
    for (int32_t i = 0; i < effect->numInputs; ++i) {
        subject->inputs_.push_back(i < 2 ? subject->outputStorage_[static_cast<size_t>(i)].data()
                                         : subject->silence_.data());
    }
    for (int32_t i = 0; i < effect->numOutputs; ++i) {
        subject->outputs_.push_back(
            subject->outputStorage_[static_cast<size_t>(effect->numInputs + i)].data());
    }
    return subject;
}

Subject::~Subject() {
    if (instance_) {
        instance_->dispatch(vst2::effStopProcess);
        instance_->setMains(false);
        instance_->close();
        zor::writeFpControl(hostFpMode_);
    }
}

void Subject::run(int64_t frames, bool countInstructions) {
    while (frames > 0) {
        const auto block = static_cast<int32_t>(std::min<int64_t>(frames, blockFrames_));
        processBlock(block, countInstructions);
        frames -= block;
    }
    // Recording stays within the room reserved at creation.
    instance_->clearAutomation();
}

float Subject::lastOutputPeak() const {
    float peak = 0.0f;
    for (const float* channel : outputs_) {
        for (int32_t i = 0; i < blockFrames_; ++i) {
            if (!std::isfinite(channel[i])) return std::numeric_limits<float>::infinity();
            peak = std::max(peak, std::fabs(channel[i]));
        }
    }
    return peak;
}

void Subject::processBlock(int32_t frames, bool countInstructions) {
    if (mode_ == Oversampling::Switching && framesSinceToggle_ >= kSwitchPeriodFrames) {
        oversampleOn_ = !oversampleOn_;
        instance_->setParameter(oversampleIndex_, oversampleOn_ ? 1.0f : 0.0f);
        framesSinceToggle_ = 0;
    }
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    for (size_t i = 0; i < inputs_.size() && i < 2; ++i) {
        std::memcpy(inputs_[i], noise_.channel(static_cast<int>(i)) + position_, bytes);
    }

#if defined(TARNCOMP_HAVE_CALLGRIND)
    if (countInstructions) CALLGRIND_TOGGLE_COLLECT;
#endif
    instance_->process(inputs_.data(), outputs_.data(), frames);
#if defined(TARNCOMP_HAVE_CALLGRIND)
    if (countInstructions) CALLGRIND_TOGGLE_COLLECT;
#else
    (void)countInstructions;
#endif
    // Some modules leave flush-to-zero switched on; the next one must start
    // from the host's own mode, as it would in a host.
    zor::writeFpControl(hostFpMode_);

    framesSinceToggle_ += frames;
    position_ += frames;
    if (position_ >= noise_.cycleFrames()) position_ -= noise_.cycleFrames();
}

}  // namespace peerbench
