// What the load tool measures besides its own timings: the processor time and memory of the
// processes it watches (the servers, the referees and itself), and percentiles of its timings.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace quillane::loadgen {

// Set by SIGINT and SIGTERM: every loop ends soon after.
extern std::atomic<bool> interrupted;

// What a process has used: processor seconds (in its own code and in the kernel's for it) and
// resident memory, from /proc.
struct Usage {
    double cpu_seconds = 0;
    double system_seconds = 0;  // of cpu_seconds
    double rss_mib = 0;
};
Usage usage_of(pid_t pid);

struct Watched {
    std::string name;
    pid_t pid = 0;
    Usage start;
};

// The p-th fraction of the values (0.5, 0.99, 1 for the largest); 0 when there are none.
template <typename T>
double percentile(std::vector<T>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    const auto k = std::min(values.size() - 1,
                            static_cast<std::size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return static_cast<double>(values[k]);
}

}  // namespace quillane::loadgen
