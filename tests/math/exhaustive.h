// What the exhaustive tests of TarnComp's mathematics share: a range of
// float bit patterns cut into slices that the processor's threads take in
// turn, and a record of the first few mismatches.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace exhaustive {

inline uint32_t bitsOf(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float floatOf(uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

inline bool processorHasAvx2Fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

class Mismatches {
public:
    void add(const char* form, float input, float got, float expected) {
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

// Calls check(first, stop) on slices of [first, end) from several threads,
// interleaved so that each gets its share of the costly and the cheap parts.
template <typename Check>
void inSlices(uint32_t first, uint32_t end, Check check) {
    constexpr uint32_t kSlice = 1u << 20;
    const uint32_t threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            for (uint64_t start = first + uint64_t{t} * kSlice; start < end;
                 start += uint64_t{threads} * kSlice) {
                const uint64_t stop = std::min<uint64_t>(end, start + kSlice);
                check(static_cast<uint32_t>(start), static_cast<uint32_t>(stop));
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
}

}  // namespace exhaustive
