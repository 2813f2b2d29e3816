// Cost of one compressor core per host frame, without the block processor
// around it: what ships (each signal kernel this processor runs, on spans
// of 64 frames with the other work at rest: unity controls, no switch)
// beside the plain per-frame reference, CompressorCore::processFrame,
// whose samples the kernels give bit for bit. Oversampling off and 2x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/latency_delay.h"
#include "compressor/signal_kernel.h"

namespace {

constexpr float kHostRate = 44100.0f;
constexpr size_t kFrames = 512;
constexpr int32_t kSpanFrames = 64;

std::vector<float> testTone() {
    std::vector<float> input(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        input[i] = 0.8f * std::sin(6.2831855f * 220.0f * static_cast<float>(i) / kHostRate);
    }
    return input;
}

tarn::BlockSettings settingsFor(const tarn::CompressorCore& core) {
    const tarn::BlockControls controls{8.0f, 0.8f, 50.0f, 0.0f, 0.5f};
    return tarn::computeBlockSettings(controls,
                                      kHostRate * static_cast<float>(1 << core.oversample));
}

void referenceFrames(benchmark::State& state) {
    tarn::CompressorCore core;
    core.reset();
    core.oversample = static_cast<int32_t>(state.range(0));
    const tarn::BlockSettings settings = settingsFor(core);
    const std::vector<float> input = testTone();
    float largestGr = 0.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < kFrames; ++i) {
            float outL;
            float outR;
            core.processFrame(input[i], -input[i], settings, &largestGr, outL, outR);
            benchmark::DoNotOptimize(outL);
            benchmark::DoNotOptimize(outR);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}
BENCHMARK(referenceFrames)->ArgName("2x")->Arg(0)->Arg(1);

void kernelFrames(benchmark::State& state, const tarn::SignalKernel* kernel) {
    tarn::CompressorCore core;
    core.reset();
    core.oversample = static_cast<int32_t>(state.range(0));
    const tarn::BlockSettings settings = settingsFor(core);
    const std::vector<float> inL = testTone();
    std::vector<float> inR(kFrames);
    for (size_t i = 0; i < kFrames; ++i) inR[i] = -inL[i];
    std::vector<float> outL(kFrames);
    std::vector<float> outR(kFrames);
    float largestGr = 0.0f;
    float smoothed[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float targets[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    tarn::LatencyDelay dry[2];

    tarn::FrameSpan span;
    span.frames = kSpanFrames;
    span.heard = &core;
    span.heardSettings = &settings;
    span.largestGr = &largestGr;
    span.smoothed = smoothed;
    span.targets = targets;
    span.smoothCoeff = 0.001f;
    span.gliding = false;
    span.dryDelay = dry;
    for (auto _ : state) {
        for (size_t at = 0; at < kFrames; at += kSpanFrames) {
            span.inL = inL.data() + at;
            span.inR = inR.data() + at;
            span.outL = outL.data() + at;
            span.outR = outR.data() + at;
            kernel->processSpan(span);
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFrames));
}

// One benchmark per kernel the processor runs, named after the kernel.
const bool kKernelsRegistered = [] {
    tarn::KernelEntry kernels[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(kernels);
    for (int32_t k = 0; k < count; ++k) {
        if (!kernels[k].supported) continue;
        const tarn::SignalKernel* kernel = kernels[k].kernel;
        benchmark::RegisterBenchmark((std::string("kernelFrames/") + kernel->name).c_str(),
                                     kernelFrames, kernel)
            ->ArgName("2x")
            ->Arg(0)
            ->Arg(1);
    }
    return true;
}();

}  // namespace
