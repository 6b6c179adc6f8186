// Tests for the capture of standard error: a library's words become one line, but only while the
// process runs a single thread, so that nothing another thread writes is ever swallowed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "game/sdl/stderr_capture.hpp"

namespace quillane::testing {
namespace {

void write_stderr(const std::string& text) {
    ASSERT_EQ(write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(StderrCapture, CatchesWhatIsWrittenAsOneLineAndRestoresStandardError) {
    ASSERT_EQ(running_threads(), 1);
    ::testing::internal::CaptureStderr();
    {
        StderrCapture capture;
        EXPECT_TRUE(capture.capturing());
        write_stderr("libpng warning: one\nlibpng warning: two\n\n");
        EXPECT_EQ(capture.finish(), "libpng warning: one libpng warning: two");
        EXPECT_FALSE(capture.capturing());
    }
    write_stderr("after\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after\n");
}

// Another thread (a network library's, say) writes while a capture is asked for: its line must
// reach standard error, not come back as the library's words.
TEST(StderrCapture, CapturesNothingWhileAnotherThreadRuns) {
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false;
    bool written = false;
    ::testing::internal::CaptureStderr();
    std::thread other([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return go; });
        write_stderr("other thread: connection lost\n");
        written = true;
        changed.notify_all();
    });
    std::string said;
    {
        EXPECT_EQ(running_threads(), 2);
        StderrCapture capture;
        EXPECT_FALSE(capture.capturing());
        std::unique_lock lock(mutex);
        go = true;
        changed.notify_all();
        changed.wait(lock, [&] { return written; });
        said = capture.finish();
    }
    other.join();
    EXPECT_EQ(said, "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "other thread: connection lost\n");
}

}  // namespace
}  // namespace quillane::testing
