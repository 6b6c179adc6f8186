// quillane-engine: the computer opponent as a program speaking the text protocol on stdin and
// stdout.
#include <cstdio>
#include <string>

#include "engine/protocol.hpp"
#include "version.hpp"

int main() {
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
            std::fflush(stdout);
        }
    }
    return 0;
}
