// Standard error caught in a scratch file, only while no other thread runs (desktop builds).
#include "game/sdl/stderr_capture.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quillane {

// Points the process's standard error at a temporary file from construction until finish, which
// restores it and returns the caught text as one line. The swap affects every thread, so it is
// made only when the count here is exactly one; an unreadable task directory gives 0 and prevents
// it too.
int running_threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

StderrCapture::StderrCapture() {
    // Counted before the swap: only this thread could start another one in between.
    if (running_threads() != 1) {
        return;
    }
    std::fflush(stderr);
    scratch_ = std::tmpfile();
    saved_ = scratch_ != nullptr ? dup(STDERR_FILENO) : -1;
    if (saved_ < 0 || dup2(fileno(scratch_), STDERR_FILENO) < 0) {
        release();
    }
}

std::string StderrCapture::finish() {
    std::string text;
    if (saved_ >= 0) {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        // The duplicated descriptor shares its offset with scratch_, which therefore stands after
        // the last byte written.
        std::rewind(scratch_);
        char buffer[512];
        std::size_t n = 0;
        // Keeps at most 4096 bytes, eight full buffers; the rest is dropped.
        while ((n = std::fread(buffer, 1, sizeof buffer, scratch_)) > 0 && text.size() < 4096) {
            text.append(buffer, n);
        }
    }
    release();
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

void StderrCapture::release() {
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    if (scratch_ != nullptr) {
        std::fclose(scratch_);
        scratch_ = nullptr;
    }
}

}  // namespace quillane
