// tarncomp_latency_bench [--rounds N]
//
// The compressor core in processor cycles per core sample, against the
// floor its feedback chain sets. Each core sample waits for the one before,
// and every eighth waits for the gain computer too, so the chain's latency
// is a hard lower bound on the kernel's time; the ratio shows how much of
// the rest (filters, mixer, copies) still runs outside the chain's shadow.
//
// Virtual machines give no cycle counter, so the clock is calibrated in the
// same run: a chain of dependent 64-bit integer multiplies, 3 cycles each
// on every current x86-64 processor, timed with thread CPU time. Every
// round times the calibration and each kernel once, interleaved, so that a
// clock or load change moves all of them together; the figures are the
// medians of the per-round ratios.
//
// The floor is the latency of the avx2fma kernel's chain over eight core
// samples, from its own instructions (bench/chain-avx2fma.s, the path this
// input takes, recorded by bench/trace_chain.py), given two ways: measured,
// by running the recording itself on this processor in the same rounds
// (chain_replay.S), and modelled, under llvm-mca's model of the processor
// kind. A model stands for a family and may be of an older member; the
// measured floor is this processor's own. See docs/speed.md.
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/core_fixture.h"
#include "bench/cpu_time.h"
#include "compressor/signal_kernel.h"

// chain_replay.S: `periods` runs of the recorded chain, eight core samples
// each, with its pointers into `scratch` (8 KiB).
extern "C" void tarncomp_replay_chain(uint64_t periods, void* scratch);

namespace {

constexpr int64_t kMultipliesPerPass = 1 << 20;
constexpr double kCyclesPerMultiply = 3.0;
constexpr int32_t kTonePassesPerRound = 200;

// kMultipliesPerPass dependent multiplies; the loop's own counting runs
// beside them and never lengthens the chain.
__attribute__((noinline)) uint64_t multiplyChain(uint64_t seed) {
    uint64_t x = seed;
    const uint64_t factor = 0x9e3779b97f4a7c15u;
    for (int64_t i = 0; i < kMultipliesPerPass; i += 8) {
        asm volatile(
            "imul %1, %0\n\timul %1, %0\n\timul %1, %0\n\timul %1, %0\n\t"
            "imul %1, %0\n\timul %1, %0\n\timul %1, %0\n\timul %1, %0"
            : "+r"(x)
            : "r"(factor));
    }
    return x;
}

// What /proc/cpuinfo says the processor is, and the chain's floor on it.
struct ProcessorKind {
    std::string modelName;
    std::string vendor;
    int family = 0;
    int model = 0;
    const char* kind = "unknown";
    double floorCycles = 0.0;  // per core sample; 0 where no model fits
};

std::string cpuinfoField(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t colon = text.find(':', at);
    const size_t end = text.find('\n', colon);
    if (colon == std::string::npos || end == std::string::npos) return "";
    return text.substr(colon + 2, end - colon - 2);
}

// Floors from llvm-mca 14 over bench/chain-avx2fma.s: its total cycles for
// 100 iterations / 100 give the cycles per eight core samples below. LLVM 14
// has no Zen 4 or Zen 5 model, so Zen 3's stands for them; on Zen 5 the
// kernel's best rounds come within a few per cent of it, so there it is an
// upper estimate (docs/speed.md).
constexpr double kZenFloor = 237.0 / 8.0;
constexpr double kIntelFloor = 308.5 / 8.0;

ProcessorKind identifyProcessor() {
    ProcessorKind p;
    std::ifstream file("/proc/cpuinfo");
    const std::string text =
        "\n" + std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    p.modelName = cpuinfoField(text, "model name");
    p.vendor = cpuinfoField(text, "vendor_id");
    p.family = std::atoi(cpuinfoField(text, "cpu family").c_str());
    p.model = std::atoi(cpuinfoField(text, "model\t").c_str());
    if (p.vendor == "AuthenticAMD" && p.family == 0x19) {
        p.kind = "AMD Zen 3/4 (llvm-mca znver3)";
        p.floorCycles = kZenFloor;
    } else if (p.vendor == "AuthenticAMD" && p.family == 0x1a) {
        p.kind = "AMD Zen 5 (llvm-mca znver3)";
        p.floorCycles = kZenFloor;
    } else if (p.vendor == "GenuineIntel" && p.family == 6) {
        p.kind = "Intel (llvm-mca icelake-server)";
        p.floorCycles = kIntelFloor;
    }
    return p;
}

// The recorded chain's own time, in cycles per core sample, against a
// cycle of cycleNs. Its values are not the signal's and may turn subnormal
// or not finite; subnormals are flushed for the replay (as the plug-in
// flushes them while it processes), so that none takes a slow path.
constexpr uint64_t kReplayPeriods = 12800;  // as many core samples as a round's tone passes

double replayedChainCycles(double cycleNs) {
    alignas(64) static float scratch[2048];
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);  // flush to zero, denormals are zero
    const double start = benchtime::threadCpuNanoseconds();
    tarncomp_replay_chain(kReplayPeriods, scratch);
    const double ns = benchtime::threadCpuNanoseconds() - start;
    _mm_setcsr(savedCsr);
    return ns / (8.0 * static_cast<double>(kReplayPeriods)) / cycleNs;
}

struct Subject {
    std::string kernel;
    int32_t oversample;
    std::unique_ptr<corebench::KernelCore> core;
    std::vector<double> cycles;     // per core sample, one per round
    std::vector<double> overFloor;  // against the measured floor of the same round
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 31;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    if (rounds < 3) rounds = 3;

    const ProcessorKind processor = identifyProcessor();
    std::vector<Subject> subjects;
    tarn::KernelEntry kernels[tarn::kMaxKernels];
    const int32_t count = tarn::listKernels(kernels);
    for (int32_t k = 0; k < count; ++k) {
        if (!kernels[k].supported) continue;
        for (int32_t oversample = 0; oversample <= 1; ++oversample) {
            subjects.push_back(
                {kernels[k].kernel->name,
                 oversample,
                 std::make_unique<corebench::KernelCore>(*kernels[k].kernel, oversample),
                 {},
                 {}});
        }
    }

    // Warm-up: caches, branch predictors, the clock.
    uint64_t sink = multiplyChain(1);
    replayedChainCycles(1.0);
    for (Subject& s : subjects) {
        for (int32_t p = 0; p < kTonePassesPerRound; ++p) s.core->pass();
    }

    std::vector<double> nsPerCycle;
    std::vector<double> measuredFloor;
    for (int round = 0; round < rounds; ++round) {
        double start = benchtime::threadCpuNanoseconds();
        sink += multiplyChain(sink | 1);
        const double cycleNs = (benchtime::threadCpuNanoseconds() - start) /
                               (kCyclesPerMultiply * static_cast<double>(kMultipliesPerPass));
        nsPerCycle.push_back(cycleNs);
        measuredFloor.push_back(replayedChainCycles(cycleNs));
        for (Subject& s : subjects) {
            start = benchtime::threadCpuNanoseconds();
            for (int32_t p = 0; p < kTonePassesPerRound; ++p) s.core->pass();
            const double ns = benchtime::threadCpuNanoseconds() - start;
            const double coreSamples = static_cast<double>(kTonePassesPerRound) *
                                       static_cast<double>(corebench::kFrames << s.oversample);
            s.cycles.push_back(ns / coreSamples / cycleNs);
            s.overFloor.push_back(s.cycles.back() / measuredFloor.back());
        }
    }

    const double clockGhz = 1.0 / benchtime::median(nsPerCycle);
    const double floorHere = benchtime::median(measuredFloor);
    std::printf("processor: %s (%s, family %d, model %d), %s\n", processor.modelName.c_str(),
                processor.vendor.c_str(), processor.family, processor.model, processor.kind);
    std::printf("calibrated clock: %.2f GHz (dependent imul, 3 cycles); %d rounds\n", clockGhz,
                rounds);
    std::printf(
        "chain floor, measured (the recorded chain run here): %.1f cycles per core"
        " sample\n",
        floorHere);
    if (processor.floorCycles > 0.0) {
        std::printf("chain floor, modelled (llvm-mca): %.1f cycles per core sample\n\n",
                    processor.floorCycles);
    } else {
        std::printf("chain floor, modelled (llvm-mca): no model for this processor\n\n");
    }
    std::printf(
        "| kernel | oversampling | cycles per core sample, median (min) | x measured floor |"
        " x modelled floor |\n");
    std::printf("|---|---|---:|---:|---:|\n");
    for (const Subject& s : subjects) {
        const double typical = benchtime::median(s.cycles);
        double least = s.cycles.front();
        for (double c : s.cycles) least = c < least ? c : least;
        std::string measured = "-";
        std::string modelled = "-";
        // Both floors are those of the avx2fma kernel's chain. Against the
        // measured one, each round's ratio of two times taken moments apart
        // on the same processor: the calibration cancels out.
        if (s.kernel == "avx2fma") {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", benchtime::median(s.overFloor));
            measured = text;
            if (processor.floorCycles > 0.0) {
                std::snprintf(text, sizeof text, "%.2f", typical / processor.floorCycles);
                modelled = text;
            }
        }
        std::printf("| %s | %s | %.1f (%.1f) | %s | %s |\n", s.kernel.c_str(),
                    s.oversample != 0 ? "2x" : "off", typical, least, measured.c_str(),
                    modelled.c_str());
    }
    return sink == 42 ? 1 : 0;  // keeps the calibration's result alive
}
