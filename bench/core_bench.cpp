// Cost of one compressor core per host frame, without the block processor
// around it: what ships (each signal kernel this processor runs, on spans
// of 64 frames with the other work at rest: unity controls, no switch)
// beside the plain per-frame reference, CompressorCore::processFrame,
// whose samples the kernels give bit for bit. Oversampling off and 2x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/core_fixture.h"
#include "compressor/block_settings.h"
#include "compressor/compressor_core.h"
#include "compressor/signal_kernel.h"

namespace {

using corebench::kFrames;
using corebench::settingsFor;
using corebench::testTone;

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
    corebench::KernelCore core(*kernel, static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        core.pass();
        benchmark::DoNotOptimize(core.output());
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
