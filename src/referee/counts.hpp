// What a referee has judged since it started, counted from any thread: the presses, acts and seats
// accepted, the refusals by cause, the appends lost to another referee and the games removed; told
// as one line since the last report (the referee's journal) and as totals (its status). No NATS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "referee/judge.hpp"
#include "referee/status.hpp"

namespace quillane::referee {

class Counts {
public:
    void refused(const std::string& reason);
    // A request of this kind that added to its game's record.
    void accepted(Kind kind);
    void lost_append();
    void removed(std::size_t games);

    // What was counted since the last call, as one line: "accepted 40 presses, 2 seats; refused 3
    // not your turn, 1 wrong seat secret; lost 2 appends to another referee"; empty when nothing
    // was.
    std::string since_last();
    // The totals, into an operator's status.
    void add_to(RefereeStatus& status) const;

private:
    struct Tally {
        std::map<std::string, std::uint64_t> refused;
        std::uint64_t races = 0;
        std::uint64_t removed_games = 0;
        std::uint64_t accepted_presses = 0;
        std::uint64_t accepted_seats = 0;
        std::uint64_t accepted_acts = 0;
    };
    mutable std::mutex mutex_;  // guards the two below
    Tally counted_;
    Tally reported_;  // as of the last since_last()
};

}  // namespace quillane::referee
