// Processes' processor time and resident memory from /proc.
#include "measure.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quillane::loadgen {

std::atomic<bool> interrupted{false};

Usage usage_of(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const auto close = text.rfind(')');
    // The last parenthesis is sought because a command's name may itself hold blanks and
    // parentheses. A process that is gone leaves the text empty, and the figures stay 0.
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        double system_ticks = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i) {
            // Fields 12 and 13 are summed, and 13 is also kept apart: 300 and 100 ticks at 100 a
            // second give 4 s in all, 1 s of it in the kernel.
            if (i >= 12) {
                ticks += std::atof(field.c_str());
            }
            if (i == 13) {
                system_ticks = std::atof(field.c_str());
            }
        }
        const auto per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
        u.cpu_seconds = ticks / per_second;
        u.system_seconds = system_ticks / per_second;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The kernel gives this figure in KiB: 20480 becomes 20 MiB.
            u.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return u;
}

}  // namespace quillane::loadgen
