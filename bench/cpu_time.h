// What the benchmarks time with: the calling thread's CPU time, which a
// shared machine's other work does not add to (it only slows the clock
// down), and the median that sets one round's outlier aside.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

namespace benchtime {

inline double threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace benchtime
