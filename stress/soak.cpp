// A long run of the built module in the test host, as a session in a host
// would be: music-like input with loud and quiet passages, random
// automation of every parameter, program changes and oversampling
// switches while audio runs. Checks all along that the output stays finite
// and bounded, that every meter report and the meter's own value stay in
// 0..1 (0..30 dB, shown as "-0.0 dB" to "-30.0 dB"), and that memory stays
// flat: the heap in use and the resident size, sampled through the run, may
// not grow after the first tenth of it.
//   tarncomp_soak MODULE [--minutes M] [--seed S] [--rate HZ] [--block N]
// The minutes are minutes of audio; the seed is printed so that a failing
// run can be repeated.
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/vst_host.h"

namespace {

constexpr int32_t kNumParams = 12;
constexpr int32_t kGrMeter = 9;
constexpr int32_t kOversample = 10;
// Output bound: full-scale input, +24 dB of input gain and +12 dB of output
// volume on the dry path stay far below it.
constexpr float kOutputBound = 1000.0f;
// Growth allowed after the warm-up. The heap in use may move by what one
// display text or chunk copy holds; pages first touched late (a rarely taken
// path) may add a little to the resident size. A leak adds steadily.
constexpr long kAllowedHeapGrowthBytes = 16 * 1024;
constexpr long kAllowedGrowthKiB = 512;

long heapInUseBytes() {
    return static_cast<long>(mallinfo2().uordblks);
}

long residentKiB() {
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return -1;
    long pages = 0, resident = 0;
    const int read = std::fscanf(file, "%ld %ld", &pages, &resident);
    std::fclose(file);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

struct Options {
    std::string module;
    double minutes = 10.0;
    uint32_t seed = 0;
    bool seedGiven = false;
    float rate = 48000.0f;
    int32_t block = 512;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--minutes" && hasValue) {
            options.minutes = std::atof(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            options.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            options.seedGiven = true;
        } else if (arg == "--rate" && hasValue) {
            options.rate = static_cast<float>(std::atof(argv[++i]));
        } else if (arg == "--block" && hasValue) {
            options.block = std::atoi(argv[++i]);
        } else if (options.module.empty() && arg[0] != '-') {
            options.module = arg;
        } else {
            return false;
        }
    }
    return !options.module.empty() && options.minutes > 0.0 && options.rate > 0.0f &&
           options.block > 0;
}

class Soak {
public:
    Soak(testhost::Instance& host, const Options& options)
        : host_(host), options_(options), random_(options.seed) {
        in_.assign(2 * static_cast<size_t>(options.block), 0.0f);
        out_.assign(2 * static_cast<size_t>(options.block), 0.0f);
    }

    bool run() {
        const int64_t totalBlocks = static_cast<int64_t>(options_.minutes * 60.0 * options_.rate /
                                                         static_cast<double>(options_.block));
        const int64_t warmUp = totalBlocks / 10;
        long baseline = -1, highest = -1, heapBaseline = -1, heapHighest = -1;
        for (int64_t block = 0; block < totalBlocks; ++block) {
            hostEvents();
            fillInput(block);
            processBlock();
            if (!checkBlock(block)) return false;
            if (block % 256 == 0) {
                const long resident = residentKiB();
                if (block >= warmUp && baseline < 0) baseline = resident;
                if (resident > highest) highest = resident;
                if (baseline >= 0 && resident - baseline > kAllowedGrowthKiB) {
                    std::fprintf(stderr, "soak: resident size grew from %ld to %ld KiB\n", baseline,
                                 resident);
                    return false;
                }
                const long heap = heapInUseBytes();
                if (block >= warmUp && heapBaseline < 0) heapBaseline = heap;
                if (heap > heapHighest) heapHighest = heap;
                if (heapBaseline >= 0 && heap - heapBaseline > kAllowedHeapGrowthBytes) {
                    std::fprintf(stderr, "soak: heap in use grew from %ld to %ld bytes\n",
                                 heapBaseline, heap);
                    return false;
                }
            }
        }
        std::printf(
            "soak: %lld blocks, %lld meter reports, %lld program changes, %lld oversampling "
            "switches, peak output %.2f, resident %ld KiB after warm-up, %ld KiB at most, "
            "heap in use %ld bytes after warm-up, %ld at most\n",
            static_cast<long long>(totalBlocks), static_cast<long long>(meterReports_),
            static_cast<long long>(programChanges_), static_cast<long long>(switches_),
            static_cast<double>(peak_), baseline, highest, heapBaseline, heapHighest);
        return meterReports_ > 0;
    }

private:
    float uniform() { return std::uniform_real_distribution<float>()(random_); }

    // What the host does between two blocks: mostly nothing, sometimes a
    // burst of automation, now and then a program change or a switch of
    // the oversampling.
    void hostEvents() {
        const uint32_t roll = random_() % 1000;
        if (roll < 200) {
            const int count = 1 + static_cast<int>(random_() % 4);
            for (int k = 0; k < count; ++k) {
                const int32_t index = static_cast<int32_t>(random_() % kNumParams);
                if (index != kGrMeter) host_.setParameter(index, uniform());
            }
        } else if (roll < 205) {
            host_.setProgram(static_cast<int32_t>(random_() % 7));
            ++programChanges_;
        } else if (roll < 215) {
            host_.setParameter(kOversample, host_.getParameter(kOversample) < 0.5f ? 1.0f : 0.0f);
            ++switches_;
        }
    }

    // Two detuned tones under a slowly moving level, with silent passages
    // and now and then a burst at full scale.
    void fillInput(int64_t block) {
        const int64_t section = block / 200;
        const float level = section % 7 == 3 ? 0.0f : (section % 5 == 1 ? 1.0f : 0.3f);
        const auto frames = static_cast<size_t>(options_.block);
        for (size_t i = 0; i < frames; ++i) {
            phase_ = std::fmod(phase_ + 0.0157f, 6.2831853f);
            const float noise = 0.05f * (uniform() - 0.5f);
            in_[i] = level * (0.7f * std::sin(phase_) + noise);
            in_[frames + i] = level * (0.6f * std::sin(1.013f * phase_ + 0.4f) + noise);
        }
    }

    void processBlock() {
        const auto frames = static_cast<size_t>(options_.block);
        float* inputs[2] = {in_.data(), in_.data() + frames};
        float* outputs[2] = {out_.data(), out_.data() + frames};
        host_.clearAutomation();  // keeps its capacity: the host allocates nothing either
        host_.process(inputs, outputs, options_.block);
    }

    bool checkBlock(int64_t block) {
        for (float sample : out_) {
            if (!(std::fabs(sample) <= kOutputBound)) {
                std::fprintf(stderr, "soak: block %lld: output %g\n", static_cast<long long>(block),
                             static_cast<double>(sample));
                return false;
            }
            peak_ = std::fmax(peak_, std::fabs(sample));
        }
        for (const testhost::AutomationRecord& record : host_.automation()) {
            if (record.index != kGrMeter) continue;
            ++meterReports_;
            if (!(record.value >= 0.0f && record.value <= 1.0f)) {
                std::fprintf(stderr, "soak: block %lld: meter report %g\n",
                             static_cast<long long>(block), static_cast<double>(record.value));
                return false;
            }
        }
        if (block % 64 == 0) {
            const float meter = host_.getParameter(kGrMeter);
            const std::string shown = host_.parameterDisplay(kGrMeter);
            const double db = -std::atof(shown.c_str());
            if (!(meter >= 0.0f && meter <= 1.0f) || !(db >= 0.0 && db <= 30.0)) {
                std::fprintf(stderr, "soak: block %lld: meter at %g shows '%s'\n",
                             static_cast<long long>(block), static_cast<double>(meter),
                             shown.c_str());
                return false;
            }
        }
        return true;
    }

    testhost::Instance& host_;
    const Options& options_;
    std::mt19937 random_;
    std::vector<float> in_, out_;
    float phase_ = 0.0f;
    float peak_ = 0.0f;
    int64_t meterReports_ = 0;
    int64_t programChanges_ = 0;
    int64_t switches_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: tarncomp_soak MODULE [--minutes M] [--seed S] [--rate HZ] "
                     "[--block N]\n");
        return 2;
    }
    if (!options.seedGiven) options.seed = std::random_device()();
    std::printf("soak: %s, %.1f minutes of audio at %.0f Hz in blocks of %d, seed %u\n",
                options.module.c_str(), options.minutes, static_cast<double>(options.rate),
                options.block, options.seed);

    testhost::LoadError error = testhost::LoadError::None;
    std::string detail;
    std::unique_ptr<testhost::Module> module =
        testhost::Module::open(options.module, error, &detail);
    if (!module) {
        std::fprintf(stderr, "soak: %s %s\n", testhost::describe(error), detail.c_str());
        return 1;
    }
    std::unique_ptr<testhost::Instance> host =
        testhost::Instance::create(*module, testhost::HostScript{}, error);
    if (!host) {
        std::fprintf(stderr, "soak: %s\n", testhost::describe(error));
        return 1;
    }
    host->setSampleRate(options.rate);
    host->setBlockSize(options.block);
    host->setMains(true);
    Soak soak(*host, options);
    const bool ok = soak.run();
    host->setMains(false);
    host->close();
    std::printf("soak: %s (seed %u)\n", ok ? "ok" : "FAILED", options.seed);
    return ok ? 0 : 1;
}
