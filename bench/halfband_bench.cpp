// Cost of the half-band filter per host frame and channel: one upsample
// (one host sample in, two out) and one downsample (two in, one out).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "compressor/halfband_filter.h"

namespace {

std::vector<float> testInput(size_t frames) {
    std::vector<float> input(frames);
    for (size_t i = 0; i < frames; ++i) {
        input[i] = 0.8f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 44100.0f);
    }
    return input;
}

void halfbandUpsample(benchmark::State& state) {
    tarn::HalfbandFilter filter;
    filter.design();
    const std::vector<float> input = testInput(512);
    for (auto _ : state) {
        for (const float x : input) {
            float y0;
            float y1;
            filter.upsample(x, y0, y1);
            benchmark::DoNotOptimize(y0);
            benchmark::DoNotOptimize(y1);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(halfbandUpsample);

void halfbandDownsample(benchmark::State& state) {
    tarn::HalfbandFilter filter;
    filter.design();
    const std::vector<float> input = testInput(1024);
    for (auto _ : state) {
        for (size_t i = 0; i < input.size(); i += 2) {
            benchmark::DoNotOptimize(filter.downsample(input[i], input[i + 1]));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * input.size() / 2));
}
BENCHMARK(halfbandDownsample);

}  // namespace
