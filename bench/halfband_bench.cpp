// Cost of the half-band filters per host frame: one channel through the
// interpolator (one host sample in, two out) or the decimator (two in, one
// out), and both channels through both directions as the oversampling core
// runs them. Each is measured with per-sample calls and with block calls
// (the first argument is the block length in host frames, the second the
// kernel of the block calls: 0 baseline, 1 AVX); the samples are the same.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "compressor/halfband_filter.h"
#include "compressor/halfband_kernel_choice.h"

namespace {

std::vector<float> testInput(size_t count) {
    std::vector<float> input(count);
    for (size_t i = 0; i < count; ++i) {
        input[i] = 0.8f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 44100.0f);
    }
    return input;
}

tarn::HalfbandFilter designedFilter() {
    tarn::HalfbandFilter filter;
    filter.design();
    return filter;
}

void reportFrames(benchmark::State& state, int64_t framesPerIteration) {
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
}

// Selects the kernel named by the second argument for the block calls; false
// (and the benchmark marked skipped) when this processor lacks it.
bool useKernel(benchmark::State& state) {
    const auto kernel = static_cast<tarn::HalfbandKernel>(state.range(1));
    if (tarn::useHalfbandKernel(kernel)) return true;
    state.SkipWithError("kernel not available on this processor");
    return false;
}

void blockArguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgsProduct({{64, 512}, {0, 1}});
}

void halfbandUpsamplePerSample(benchmark::State& state) {
    tarn::HalfbandFilter filter = designedFilter();
    const auto frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> input = testInput(frames);
    std::vector<float> output(2 * input.size());
    for (auto _ : state) {
        for (int32_t i = 0; i < frames; ++i)
            filter.upsample(input[i], output[2 * i], output[2 * i + 1]);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, frames);
}
BENCHMARK(halfbandUpsamplePerSample)->Arg(64)->Arg(512);

void halfbandUpsampleBlock(benchmark::State& state) {
    if (!useKernel(state)) return;
    tarn::HalfbandFilter filter = designedFilter();
    const auto frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> input = testInput(frames);
    std::vector<float> output(2 * input.size());
    for (auto _ : state) {
        filter.upsampleBlock(input.data(), output.data(), frames);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, frames);
}
BENCHMARK(halfbandUpsampleBlock)->Apply(blockArguments);

void halfbandDownsamplePerSample(benchmark::State& state) {
    tarn::HalfbandFilter filter = designedFilter();
    const auto frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> input = testInput(2 * frames);
    std::vector<float> output(frames);
    for (auto _ : state) {
        for (int32_t i = 0; i < frames; ++i) {
            output[i] = filter.downsample(input[2 * i], input[2 * i + 1]);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, frames);
}
BENCHMARK(halfbandDownsamplePerSample)->Arg(64)->Arg(512);

void halfbandDownsampleBlock(benchmark::State& state) {
    if (!useKernel(state)) return;
    tarn::HalfbandFilter filter = designedFilter();
    const auto frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> input = testInput(2 * frames);
    std::vector<float> output(frames);
    for (auto _ : state) {
        filter.downsampleBlock(input.data(), output.data(), frames);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, frames);
}
BENCHMARK(halfbandDownsampleBlock)->Apply(blockArguments);

// Both channels, both directions, on the core's four filters: a stereo host
// frame of an oversampling core without the compressor between the filters.
struct StereoFilters {
    tarn::HalfbandFilter up[2] = {designedFilter(), designedFilter()};
    tarn::HalfbandFilter down[2] = {designedFilter(), designedFilter()};
};

void halfbandStereoFramePerSample(benchmark::State& state) {
    StereoFilters filters;
    const auto frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> input = testInput(2 * frames);  // left, right, left, ...
    std::vector<float> output(2 * frames);
    for (auto _ : state) {
        for (int32_t i = 0; i < frames; ++i) {
            float a0, a1, b0, b1;
            filters.up[0].upsample(input[2 * i], a0, a1);
            filters.up[1].upsample(input[2 * i + 1], b0, b1);
            output[2 * i] = filters.down[0].downsample(a0, a1);
            output[2 * i + 1] = filters.down[1].downsample(b0, b1);
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, frames);
}
BENCHMARK(halfbandStereoFramePerSample)->Arg(64)->Arg(512);

// The same with a block call per channel and direction, as an oversampling
// core runs its filters.
void halfbandStereoFrameBlock(benchmark::State& state) {
    if (!useKernel(state)) return;
    StereoFilters filters;
    const auto frames = static_cast<int32_t>(state.range(0));
    const std::vector<float> input[2] = {testInput(frames), testInput(frames)};
    std::vector<float> doubled(2 * frames);
    std::vector<float> output[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            filters.up[c].upsampleBlock(input[c].data(), doubled.data(), frames);
            filters.down[c].downsampleBlock(doubled.data(), output[c].data(), frames);
        }
        benchmark::DoNotOptimize(output[0].data());
        benchmark::DoNotOptimize(output[1].data());
        benchmark::ClobberMemory();
    }
    reportFrames(state, frames);
}
BENCHMARK(halfbandStereoFrameBlock)->Apply(blockArguments);

}  // namespace
