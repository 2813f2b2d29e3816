// What the exhaustive tests of TarnComp's mathematics share: every float of
// a range of bit patterns, cut into slices that the processor's threads
// take in turn, checked in each form a function is built in against a
// reference, with the first few mismatches kept for the report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compressor/processor_features.h"
#include "support/float_bits.h"

namespace exhaustive {

using testbits::bitsOf;
using testbits::fromBits;

typedef float Pair __attribute__((vector_size(8)));

// One function in the forms it is built in: scalar and lanes as the
// baseline build compiles them, and the lanes of the AVX2/FMA build (an
// even count of inputs at a time).
struct Forms {
    const char* name;
    float (*scalar)(float);
    Pair (*lanes)(Pair);
    void (*avx2Lanes)(const float* in, float* out, size_t count);
};

inline bool processorHasAvx2Fma() {
    return tarn::processorFeatures().avx2Fma;
}

class Mismatches {
public:
    void add(const std::string& form, float input, float got, float expected) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (++count_ > 8) return;
        std::ostringstream line;
        line << form << "(" << std::hexfloat << input << ") = " << got << ", expected " << expected
             << "\n";
        firstFew_ += line.str();
    }
    uint64_t count() const { return count_; }
    const std::string& firstFew() const { return firstFew_; }

private:
    std::mutex lock_;
    uint64_t count_ = 0;
    std::string firstFew_;
};

// Every form of `f` on every float whose bits are in [first, end), against
// `reference`. Slices of the range go to the threads interleaved, so that
// each gets its share of the costly and the cheap parts.
inline void checkEveryInput(uint32_t first, uint32_t end, float (*reference)(float), const Forms& f,
                            Mismatches& mismatches) {
    const bool withAvx2 = processorHasAvx2Fma();
    const std::string scalarName = f.name;
    const std::string lanesName = scalarName + " lanes";
    const std::string avx2Name = scalarName + " AVX2 lanes";
    const auto checkSlice = [&](uint32_t start, uint32_t stop) {
        std::vector<float> inputs, expected, avx2(stop - start);
        for (uint32_t bits = start; bits < stop; ++bits) {
            inputs.push_back(fromBits(bits));
            expected.push_back(reference(inputs.back()));
        }
        const auto check = [&](const std::string& form, size_t i, float got) {
            if (bitsOf(got) != bitsOf(expected[i]))
                mismatches.add(form, inputs[i], got, expected[i]);
        };
        const size_t even = inputs.size() & ~size_t{1};
        if (withAvx2) f.avx2Lanes(inputs.data(), avx2.data(), even);
        for (size_t i = 0; i < inputs.size(); ++i) check(scalarName, i, f.scalar(inputs[i]));
        for (size_t i = 0; i < even; i += 2) {
            const Pair lanes = f.lanes(Pair{inputs[i], inputs[i + 1]});
            for (size_t lane = 0; lane < 2; ++lane) {
                check(lanesName, i + lane, lanes[lane]);
                if (withAvx2) check(avx2Name, i + lane, avx2[i + lane]);
            }
        }
    };
    constexpr uint32_t kSlice = 1u << 20;
    const uint32_t threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            for (uint64_t start = first + uint64_t{t} * kSlice; start < end;
                 start += uint64_t{threads} * kSlice) {
                const uint64_t stop = std::min<uint64_t>(end, start + kSlice);
                checkSlice(static_cast<uint32_t>(start), static_cast<uint32_t>(stop));
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    if (!withAvx2) std::printf("note: no AVX2/FMA here, the kernel build's lanes were not run\n");
}

}  // namespace exhaustive
