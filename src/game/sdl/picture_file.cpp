// Opening a picture file safely: only a regular file, and never waiting.
#include "game/sdl/picture_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillane {
namespace {

// What a file that is not a regular file is, for messages.
std::string not_a_regular_file(mode_t mode) {
    const char* what = "neither a file nor a folder";
    if (S_ISDIR(mode)) {
        what = "a folder";
    } else if (S_ISFIFO(mode)) {
        what = "a FIFO";
    } else if (S_ISCHR(mode)) {
        what = "a character device";
    } else if (S_ISBLK(mode)) {
        what = "a block device";
    } else if (S_ISSOCK(mode)) {
        what = "a socket";
    }
    return std::string("not a regular file (") + what + ")";
}

}  // namespace

std::FILE* open_picture(const std::string& path, std::string& problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat facts {};
    if (fd < 0) {
        const int opening = errno;
        // A socket cannot be opened at all; say what it is rather than "No such device".
        if (opening == ENXIO && stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) {
            problem = not_a_regular_file(facts.st_mode);
        } else {
            problem = std::strerror(opening);
        }
        return nullptr;
    }
    if (fstat(fd, &facts) != 0) {
        problem = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(facts.st_mode)) {
        problem = not_a_regular_file(facts.st_mode);
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        problem = std::strerror(errno);
        close(fd);
    }
    return file;
}

}  // namespace quillane
