// The limit a server sets, with no referee and no game: JetStream appends to the games' stream
// alone, as fast as the server takes them.
#pragma once

#include <string>

namespace quillane::loadgen {

// Appends for `seconds` with the referee's password, printing the rate: "" when done, else why
// not. The stream must be there (a referee makes it).
std::string bare(const std::string& url, const std::string& password, double seconds);

}  // namespace quillane::loadgen
