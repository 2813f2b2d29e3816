// Cost of one compressor core per host frame: CompressorCore::processFrame
// with oversampling off and on, without the block processor around it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"

namespace {

void coreFrames(benchmark::State& state) {
    tarn::CompressorCore core;
    core.reset();
    core.oversample = static_cast<int32_t>(state.range(0));
    tarn::BlockControls controls{8.0f, 0.8f, 50.0f, 0.0f, 0.5f};
    const tarn::BlockSettings settings =
        tarn::computeBlockSettings(controls, 44100.0f * static_cast<float>(1 << core.oversample));
    const size_t frames = 512;
    std::vector<float> input(frames);
    for (size_t i = 0; i < frames; ++i) {
        input[i] = 0.8f * std::sin(6.2831855f * 220.0f * static_cast<float>(i) / 44100.0f);
    }
    float grMax = 0.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < frames; ++i) {
            float outL;
            float outR;
            core.processFrame(input[i], -input[i], settings, &grMax, outL, outR);
            benchmark::DoNotOptimize(outL);
            benchmark::DoNotOptimize(outR);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(coreFrames)->ArgName("2x")->Arg(0)->Arg(1);

}  // namespace
