// quillane-engine: the computer opponent as a program speaking the text protocol on stdin and
// stdout.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/protocol.hpp"
#include "version.hpp"

int main() {
    // A controller that goes away must not end the engine unheard: the write fails instead, and
    // the engine says so.
    std::signal(SIGPIPE, SIG_IGN);
    quillane::engine::Session session(QUILLANE_VERSION);
    std::string line;
    bool too_long = false;
    bool at_end = false;
    while (!at_end && !session.finished()) {
        // One line, never more than the limit kept in memory: the rest of a longer one is read and
        // dropped, and the line is answered as too long.
        line.clear();
        too_long = false;
        for (;;) {
            const int c = std::getchar();
            if (c == EOF) {
                at_end = true;
                break;
            }
            if (c == '\n') {
                break;
            }
            if (line.size() <= quillane::engine::Session::MAX_LINE) {
                line += static_cast<char>(c);
            } else {
                too_long = true;
            }
        }
        if (at_end && line.empty() && !too_long) {
            break;
        }
        const std::string reply = session.handle(
            too_long ? std::string(quillane::engine::Session::MAX_LINE + 1, 'x') : line);
        if (!reply.empty()) {
            std::fputs(reply.c_str(), stdout);
            std::fputs("\n\n", stdout);
            // Nobody reads the replies any more (a closed or full output, a controller gone): the
            // conversation is over.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                const int error = errno;
                std::fprintf(stderr, "quillane-engine: cannot write to standard output: %s\n",
                             std::strerror(error));
                return 1;
            }
        }
    }
    return 0;
}
