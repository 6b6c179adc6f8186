// Tests of the process set-up: closed standard descriptors are opened on /dev/null, and a reader
// of standard output that goes away neither ends the process nor makes a write throw.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/process_setup.hpp"

namespace quillane::testing {
namespace {

// Runs `child` in a forked process and yields its exit status, or 128 + the signal that ended it.
template <typename F>
int in_child(F child) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(child());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool is_dev_null(int fd) {
    struct stat fd_facts {};
    struct stat null_facts {};
    return fstat(fd, &fd_facts) == 0 && stat("/dev/null", &null_facts) == 0 &&
           S_ISCHR(fd_facts.st_mode) && fd_facts.st_rdev == null_facts.st_rdev;
}

TEST(ProcessSetup, ClosedStandardDescriptorsAreOpenedOnDevNullAndNothingElse) {
    // Each child closes some of 0, 1 and 2 (bit i for descriptor i) and reports, bit by bit, which
    // descriptors are wrong afterwards: a closed one not on /dev/null, an open one moved.
    for (int closed = 1; closed < 8; ++closed) {
        const int wrong = in_child([closed] {
            struct stat before[3] = {};
            for (int fd = 0; fd < 3; ++fd) {
                fstat(fd, &before[fd]);
            }
            for (int fd = 0; fd < 3; ++fd) {
                if (closed & (1 << fd)) {
                    close(fd);
                }
            }
            if (!prepare_process()) {
                return 64;
            }
            // The next file opened must not take a standard number.
            const int next = open("/dev/null", O_RDONLY);
            int result = next < 3 ? 32 : 0;
            for (int fd = 0; fd < 3; ++fd) {
                struct stat now {};
                const bool ok = (closed & (1 << fd))
                                    ? is_dev_null(fd)
                                    : fstat(fd, &now) == 0 && now.st_ino == before[fd].st_ino &&
                                          now.st_dev == before[fd].st_dev;
                result |= ok ? 0 : 1 << fd;
            }
            // Standard output accepts writes.
            if ((closed & 2) && write(1, "x", 1) != 1) {
                result |= 16;
            }
            return result;
        });
        EXPECT_EQ(wrong, 0) << "closed mask " << closed;
    }
}

TEST(ProcessSetup, AReaderThatGoesAwayEndsNothing) {
    const int status = in_child([] {
        if (!prepare_process()) {
            return 64;
        }
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
            return 65;
        }
        close(ends[0]);  // the reader is gone
        close(ends[1]);
        try {
            std::cout << "(25, 425, 200, 50)" << std::endl;
            std::cout << "end turn" << std::endl;
        } catch (...) {
            return 66;
        }
        // The failed writes only mark the stream bad.
        return std::cout.bad() ? 0 : 67;
    });
    EXPECT_EQ(status, 0) << "128 + 13 is death by SIGPIPE";
}

}  // namespace
}  // namespace quillane::testing
