// The referee's one line a event on standard error (the journal, under systemd).
#pragma once

#include <cstdio>
#include <string>

namespace quillane::referee {

inline void log(const std::string& line) {
    std::fprintf(stderr, "quillane-referee: %s\n", line.c_str());
}

}  // namespace quillane::referee
