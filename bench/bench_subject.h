// One plug-in instance under measurement: created through the test host the
// way a host creates it (open, rate, block size, mains on, start), fed the
// shared noise in blocks of a fixed size, and for TarnComp optionally kept
// in an oversampling switch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/denormal_guard.h"
#include "host/vst_host.h"

namespace peerbench {

constexpr float kSampleRate = 48000.0f;

// Stereo noise at +-0.3 from a fixed seed, long enough to be read round and
// round in blocks of up to maxBlockFrames without wrapping inside a block.
class NoiseSource {
public:
    NoiseSource(int64_t cycleFrames, int32_t maxBlockFrames);
    const float* channel(int index) const { return channels_[index & 1].data(); }
    int64_t cycleFrames() const { return cycleFrames_; }

private:
    int64_t cycleFrames_;
    std::vector<float> channels_[2];
};

// What a subject does with TarnComp's oversampling; peers keep their defaults.
enum class Oversampling { Untouched, Off, On, Switching };

class Subject {
public:
    // Null with the reason in error when the instance cannot be made.
    static std::unique_ptr<Subject> create(const testhost::Module& module, Oversampling mode,
                                           int32_t blockFrames, const NoiseSource& noise,
                                           zor::FpControlWord hostFpMode, std::string& error);
    ~Subject();

    // Processes the given number of frames (a whole number of blocks, the
    // last one cut short if needed). With countInstructions, callgrind's
    // collection is switched on around each processReplacing call alone.
    void run(int64_t frames, bool countInstructions = false);

    int32_t blockFrames() const { return blockFrames_; }
    // What the plug-in calls itself (effGetEffectName), read at creation.
    const std::string& effectName() const { return effectName_; }
    // Largest magnitude in the last block's outputs (infinity when one is
    // not finite): a silent or broken instance would make a false figure.
    float lastOutputPeak() const;

private:
    explicit Subject(const NoiseSource& noise) : noise_(noise) {}
    void processBlock(int32_t frames, bool countInstructions);

    std::unique_ptr<testhost::Instance> instance_;
    const NoiseSource& noise_;
    Oversampling mode_ = Oversampling::Untouched;
    int32_t blockFrames_ = 0;
    std::string effectName_;
    int32_t oversampleIndex_ = -1;
    bool oversampleOn_ = false;
    int64_t framesSinceToggle_ = 0;
    int64_t position_ = 0;
    zor::FpControlWord hostFpMode_ = 0;
    std::vector<float*> inputs_;
    std::vector<float*> outputs_;
    std::vector<std::vector<float>> outputStorage_;
    std::vector<float> silence_;
};

}  // namespace peerbench
