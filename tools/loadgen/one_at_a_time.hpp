// Presses one at a time over many open games, each proposed by its game's own connection and
// waited for: the referee's reply time, and the press's arrival on the game's live subject as a
// listener of every game hears it.
#pragma once

#include <string>
#include <vector>

namespace quillane::loadgen {

struct OneAtATime {
    long presses = 0;
    long refused = 0;
    long finished = 0;
    std::vector<double> reply_ms;
    std::vector<double> live_ms;
};

// `presses` presses over `games` games, a random press each (some refused, which starts that
// game again); "" in `problem` unless a connection could not be made.
OneAtATime one_at_a_time(const std::string& url, int games, long presses, std::string& problem);

}  // namespace quillane::loadgen
