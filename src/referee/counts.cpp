// The referee's counts: refusals by cause (bounded in number), acceptances, races and removals.
#include "referee/counts.hpp"

namespace quillane::referee {

namespace {

// A refusal's cause, without the numbers some reasons carry, for counting.
std::string cause(const std::string& reason) {
    if (online::is_already_recorded(reason)) {
        return "press already in the record";
    }
    if (reason.rfind("press out of order", 0) == 0) {
        return "press out of order";
    }
    // The version a sender wrote, any number.
    if (reason.rfind("not understood: version ", 0) == 0) {
        return "not understood: version";
    }
    return reason;
}

}  // namespace

// The counts are kept for as long as the referee runs: past so many reasons, new ones are counted
// together, so that no sender can grow them without end.
void Counts::refused(const std::string& reason) {
    const std::string why = cause(reason);
    std::lock_guard lock(mutex_);
    if (counted_.refused.size() >= MAX_REASONS - 1 && counted_.refused.count(why) == 0) {
        counted_.refused["other reasons"] += 1;
    } else {
        counted_.refused[why] += 1;
    }
}

void Counts::accepted(Kind kind) {
    std::lock_guard lock(mutex_);
    (kind == Kind::propose ? counted_.accepted_presses
     : kind == Kind::act   ? counted_.accepted_acts
                           : counted_.accepted_seats) += 1;
}

void Counts::lost_append() {
    std::lock_guard lock(mutex_);
    counted_.races += 1;
}

void Counts::removed(std::size_t games) {
    std::lock_guard lock(mutex_);
    counted_.removed_games += games;
}

std::string Counts::since_last() {
    std::lock_guard lock(mutex_);
    const Tally& now = counted_;
    const Tally& was = reported_;
    std::string line;
    const std::uint64_t presses = now.accepted_presses - was.accepted_presses;
    const std::uint64_t seats = now.accepted_seats - was.accepted_seats;
    const std::uint64_t acts = now.accepted_acts - was.accepted_acts;
    if (presses > 0 || seats > 0 || acts > 0) {
        line =
            "accepted " + std::to_string(presses) + " presses, " + std::to_string(seats) + " seats";
        if (acts > 0) {
            line += ", " + std::to_string(acts) + " acts";
        }
    }
    bool first = true;
    for (const auto& [reason, n] : now.refused) {
        const auto before = was.refused.find(reason);
        const std::uint64_t more = n - (before == was.refused.end() ? 0 : before->second);
        if (more == 0) {
            continue;
        }
        line += (first ? (line.empty() ? "refused " : "; refused ") : ", ") + std::to_string(more) +
                " " + reason;
        first = false;
    }
    if (const std::uint64_t races = now.races - was.races; races > 0) {
        line += (line.empty() ? "" : "; ") + std::string("lost ") + std::to_string(races) +
                " appends to another referee";
    }
    if (const std::uint64_t removed = now.removed_games - was.removed_games; removed > 0) {
        line += (line.empty() ? "" : "; ") + std::string("removed ") + std::to_string(removed) +
                " games nobody had played for long";
    }
    reported_ = counted_;
    return line;
}

void Counts::add_to(RefereeStatus& status) const {
    std::lock_guard lock(mutex_);
    status.accepted_presses = counted_.accepted_presses;
    status.accepted_seats = counted_.accepted_seats;
    status.refused = counted_.refused;
    status.lost_appends = counted_.races;
    status.removed_games = counted_.removed_games;
}

}  // namespace quillane::referee
