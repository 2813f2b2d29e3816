// Cost of PluginTarnComp's whole block processor per frame, for host block
// sizes of 64, 512 and 2048 frames with oversampling off and on, and while
// an oversampling switch runs (both cores busy). Goes through processAudio,
// as a host does, so flush-to-zero and the per-block work are included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "compressor/parameter_table.h"
#include "compressor/plugin_tarncomp.h"

namespace {

// Programme-like stereo input that keeps the compressor working.
void fillInput(std::vector<float>& left, std::vector<float>& right) {
    for (size_t i = 0; i < left.size(); ++i) {
        const float t = static_cast<float>(i) / 44100.0f;
        left[i] = 0.8f * std::sin(6.2831855f * 220.0f * t);
        right[i] = 0.6f * std::sin(6.2831855f * 330.0f * t + 0.5f);
    }
}

void blockProcessor(benchmark::State& state) {
    const auto frames = static_cast<int32_t>(state.range(0));
    const bool oversample = state.range(1) != 0;
    tarn::PluginTarnComp plugin;
    plugin.storeNormalized(tarn::kOversample, oversample ? 1.0f : 0.0f);

    const size_t cycle = 44100;  // a second of input, played round and round
    std::vector<float> inL(cycle + static_cast<size_t>(frames));
    std::vector<float> inR(inL.size());
    fillInput(inL, inR);
    std::vector<float> outL(static_cast<size_t>(frames));
    std::vector<float> outR(static_cast<size_t>(frames));
    size_t position = 0;
    for (auto _ : state) {
        float* inputs[2] = {inL.data() + position, inR.data() + position};
        float* outputs[2] = {outL.data(), outR.data()};
        plugin.processAudio(inputs, outputs, frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        position = (position + static_cast<size_t>(frames)) % cycle;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(blockProcessor)->ArgNames({"frames", "2x"})->ArgsProduct({{64, 512, 2048}, {0, 1}});

// Blocks of 64 frames while a switch runs: ten blocks (640 frames) per
// switch, alternating direction, so every measured frame runs both cores.
void blockProcessorSwitching(benchmark::State& state) {
    const int32_t frames = 64;
    tarn::PluginTarnComp plugin;
    std::vector<float> inL(44100 + frames);
    std::vector<float> inR(inL.size());
    fillInput(inL, inR);
    std::vector<float> outL(frames);
    std::vector<float> outR(frames);
    size_t position = 0;
    int64_t block = 0;
    for (auto _ : state) {
        if (block % 10 == 0) {
            plugin.storeNormalized(tarn::kOversample, (block / 10) % 2 == 0 ? 1.0f : 0.0f);
        }
        ++block;
        float* inputs[2] = {inL.data() + position, inR.data() + position};
        float* outputs[2] = {outL.data(), outR.data()};
        plugin.processAudio(inputs, outputs, frames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
        position = (position + frames) % 44100;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
}
BENCHMARK(blockProcessorSwitching);

}  // namespace
