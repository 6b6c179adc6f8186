// Standard error caught while a chatty library works, so that its words can be said on one line.
#pragma once

#include <cstdio>
#include <string>

namespace quillane {

// Libraries write to standard error themselves: libpng about a broken file, on top of the reason
// SDL_image gives; Xlib and libwayland about a display they cannot reach. While a capture is under
// way, descriptor 2 points at a scratch file, so that a failed start still says everything on one
// line of our own.
//
// Descriptor 2 belongs to the whole process: whatever another thread wrote meanwhile would be
// swallowed and passed off as the library's words. A capture therefore only begins while the
// process runs a single thread, which is the case during start-up; with any other thread running
// it captures nothing, and the libraries' words reach standard error as they are.
class StderrCapture {
public:
    StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { release(); }

    // Whether standard error is being caught.
    bool capturing() const { return saved_ >= 0; }

    // Restores standard error and yields what was written meanwhile, as one line.
    std::string finish();

private:
    void release();

    // The browser's capture (browser_display.cpp) catches nothing and has no use for it.
    [[maybe_unused]] std::FILE* scratch_ = nullptr;
    int saved_ = -1;  // the real standard error while capturing
};

// How many threads the process runs; 0 when that cannot be told.
int running_threads();

}  // namespace quillane
