#include "framework/static_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zor {

double levelDb(double linear) {
    if (!(linear > 0.0)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(linear);
}

std::vector<CurvePoint> measureToneSteps(int32_t inputCount, int32_t outputCount,
                                         const StaticCurveSettings& settings,
                                         const ProcessBlock& process) {
    constexpr double kTwoPi = 6.283185307179586;
    const int32_t block = settings.blockFrames;
    std::vector<std::vector<float>> inputs(static_cast<size_t>(inputCount),
                                           std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> outputs(static_cast<size_t>(std::max(outputCount, 1)),
                                            std::vector<float>(static_cast<size_t>(block)));
    std::vector<float*> inputPointers, outputPointers;
    for (auto& channel : inputs) inputPointers.push_back(channel.data());
    for (auto& channel : outputs) outputPointers.push_back(channel.data());

    const auto settleFrames = static_cast<int64_t>(settings.settleSeconds * settings.sampleRate);
    const auto measureFrames = static_cast<int64_t>(settings.measureSeconds * settings.sampleRate);
    const double phaseStep = kTwoPi * settings.toneHz / settings.sampleRate;
    double phase = 0.0;

    std::vector<CurvePoint> curve;
    for (double levelDbIn = settings.lowestDb; levelDbIn <= settings.highestDb + 1e-9;
         levelDbIn += settings.stepDb) {
        const double amplitude = std::pow(10.0, levelDbIn / 20.0);
        double sumSquares = 0.0;
        int64_t measured = 0;
        for (int64_t done = 0; done < settleFrames + measureFrames;) {
            const int32_t n =
                static_cast<int32_t>(std::min<int64_t>(block, settleFrames + measureFrames - done));
            for (int32_t f = 0; f < n; ++f) {
                const float x = static_cast<float>(amplitude * std::sin(phase));
                phase = std::fmod(phase + phaseStep, kTwoPi);
                for (auto& channel : inputs) channel[static_cast<size_t>(f)] = x;
            }
            for (auto& channel : outputs) std::fill(channel.begin(), channel.end(), 0.0f);
            process(inputPointers.data(), outputPointers.data(), n);
            for (int32_t f = 0; f < n; ++f) {
                if (done + f < settleFrames) continue;
                for (int32_t c = 0; c < outputCount; ++c) {
                    const double y = outputs[static_cast<size_t>(c)][static_cast<size_t>(f)];
                    sumSquares += y * y;
                }
                ++measured;
            }
            done += n;
        }
        const double meanSquare =
            measured > 0 && outputCount > 0 ? sumSquares / (measured * outputCount) : 0.0;
        // √2 · RMS: the peak of a sine with that RMS, so both axes agree.
        curve.push_back({levelDbIn, levelDb(std::sqrt(2.0 * meanSquare))});
    }
    return curve;
}

}  // namespace zor
