#include "framework/static_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The tone's amplitude takes the C library's double pow. Its current symbol
// version needs glibc 2.29, newer than the plug-in binaries ask for; the
// older version of the same symbol computes the same results (the library
// only changed how errors are reported), so it is the one bound to here.
#if defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver pow,pow@GLIBC_2.2.5");
#elif defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver pow,pow@GLIBC_2.17");
#elif defined(__GLIBC__) && defined(__arm__)
__asm__(".symver pow,pow@GLIBC_2.4");
#endif

namespace zor {
namespace {
constexpr double kTwoPi = 6.283185307179586;

// The measurement's state: each advance() runs at most the frames it is
// given and returns whether the curve is complete.
class ToneSteps {
public:
    ToneSteps(int32_t inputCount, int32_t outputCount, const StaticCurveSettings& settings);
    bool advance(int64_t maxFrames, const ProcessBlock& process);
    bool done() const;
    const std::vector<CurvePoint>& points() const { return curve_; }

private:
    StaticCurveSettings settings_;
    int32_t outputCount_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    int64_t settleFrames_;
    int64_t measureFrames_;
    double phaseStep_;
    double phase_ = 0.0;
    // The step in progress: its level, and how far it has come.
    double levelDbIn_;
    double amplitude_ = 0.0;
    double sumSquares_ = 0.0;
    int64_t measured_ = 0;
    int64_t done_ = 0;
    std::vector<CurvePoint> curve_;
};

}  // namespace

double levelDb(double linear) {
    if (!(linear > 0.0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(linear);
}

double toneAmplitude(double levelDb) {
    return std::pow(10.0, levelDb / 20.0);
}

namespace {

ToneSteps::ToneSteps(int32_t inputCount, int32_t outputCount, const StaticCurveSettings& settings)
    : settings_(settings),
      outputCount_(outputCount),
      inputs_(static_cast<size_t>(inputCount),
              std::vector<float>(static_cast<size_t>(settings.blockFrames))),
      outputs_(static_cast<size_t>(std::max(outputCount, 1)),
               std::vector<float>(static_cast<size_t>(settings.blockFrames))),
      settleFrames_(static_cast<int64_t>(settings.settleSeconds * settings.sampleRate)),
      measureFrames_(static_cast<int64_t>(settings.measureSeconds * settings.sampleRate)),
      phaseStep_(kTwoPi * settings.toneHz / settings.sampleRate),
      levelDbIn_(settings.lowestDb) {
    for (auto& channel : inputs_) inputPointers_.push_back(channel.data());
    for (auto& channel : outputs_) outputPointers_.push_back(channel.data());
}

bool ToneSteps::done() const {
    return !(levelDbIn_ <= settings_.highestDb + 1e-9);
}

bool ToneSteps::advance(int64_t maxFrames, const ProcessBlock& process) {
    const int32_t block = settings_.blockFrames;
    while (!done() && maxFrames > 0) {
        if (done_ == 0) amplitude_ = toneAmplitude(levelDbIn_);
        const int64_t stepFrames = settleFrames_ + measureFrames_;
        // Whole blocks as the measurement in one piece makes them, so the
        // plug-in sees the same block sizes and gives the same samples.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, stepFrames - done_));
        if (n > 0) {
            for (int32_t f = 0; f < n; ++f) {
                const float x = static_cast<float>(amplitude_ * std::sin(phase_));
                phase_ = std::fmod(phase_ + phaseStep_, kTwoPi);
                for (auto& channel : inputs_) channel[static_cast<size_t>(f)] = x;
            }
            for (auto& channel : outputs_) std::fill(channel.begin(), channel.end(), 0.0f);
            process(inputPointers_.data(), outputPointers_.data(), n);
            for (int32_t f = 0; f < n; ++f) {
                if (done_ + f < settleFrames_) continue;
                for (int32_t c = 0; c < outputCount_; ++c) {
                    const double y = outputs_[static_cast<size_t>(c)][static_cast<size_t>(f)];
                    sumSquares_ += y * y;
                }
                ++measured_;
            }
        }
        done_ += n;
        maxFrames -= n;
        if (done_ < stepFrames) continue;
        const double meanSquare =
            measured_ > 0 && outputCount_ > 0 ? sumSquares_ / (measured_ * outputCount_) : 0.0;
        // √2 · RMS: the peak of a sine with that RMS, so both axes agree.
        curve_.push_back({levelDbIn_, levelDb(std::sqrt(2.0 * meanSquare))});
        levelDbIn_ += settings_.stepDb;
        sumSquares_ = 0.0;
        measured_ = 0;
        done_ = 0;
    }
    return done();
}

}  // namespace

std::vector<CurvePoint> measureToneSteps(int32_t inputCount, int32_t outputCount,
                                         const StaticCurveSettings& settings,
                                         const ProcessBlock& process) {
    ToneSteps steps(inputCount, outputCount, settings);
    steps.advance(std::numeric_limits<int64_t>::max(), process);
    return steps.points();
}

}  // namespace zor
