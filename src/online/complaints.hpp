// Lines about what came over the network and was left aside, said at most once a minute: a flood
// of junk must not become a flood on standard error.
#pragma once

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

namespace quillane::online {

class Complaints {
public:
    static constexpr std::chrono::minutes EVERY{1};

    // Says "quillane: <what>", unless something was said less than a minute ago; the next line
    // then counts what went unsaid.
    void say(const std::string& what,
             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
        int unsaid = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (said_ && now - last_ < EVERY) {
                ++unsaid_;
                return;
            }
            said_ = true;
            last_ = now;
            unsaid = std::exchange(unsaid_, 0);
        }
        std::cerr << "quillane: " << what;
        if (unsaid > 0) {
            std::cerr << " (and " << unsaid << " more left aside in the last minute)";
        }
        std::cerr << std::endl;
    }

private:
    std::mutex mutex_;
    bool said_ = false;
    std::chrono::steady_clock::time_point last_{};
    int unsaid_ = 0;
};

}  // namespace quillane::online
