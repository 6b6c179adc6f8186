// The referees alive and the partitions this one serves among them, as heartbeats and the clock
// say.
#include "referee/membership.hpp"

#include <algorithm>

namespace quillane::referee {

// Works out which partitions this referee should listen on from the peers it has heard and the
// time each caller passes in. hear() keeps peers_ up to date; plan() drops the silent ones, shares
// the partitions out through partitions_for() and returns only what differs from listening_. A
// release is recorded at once, but a start counts only when the caller confirms it with
// listening(). Nothing here locks, so calls from several threads must be kept apart by the caller.
std::vector<int> partitions_for(const std::string& me, std::vector<std::string> referees) {
    std::sort(referees.begin(), referees.end());
    referees.erase(std::unique(referees.begin(), referees.end()), referees.end());
    const auto at = std::find(referees.begin(), referees.end(), me);
    std::vector<int> out;
    // Also covers an empty list, which would make the remainder below divide by zero.
    if (at == referees.end()) {
        return out;
    }
    const auto index = static_cast<std::size_t>(at - referees.begin());
    for (int p = 0; p < online::PARTITIONS; ++p) {
        // With three referees, the second by name has index 1 and gets 1, 4, 7 and so on.
        if (static_cast<std::size_t>(p) % referees.size() == index) {
            out.push_back(p);
        }
    }
    return out;
}

bool is_referee_name(std::string_view name) {
    return name.size() == NAME_LENGTH && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string heartbeat(const std::string& name, bool leaving) {
    return name + (leaving ? " leaving" : "");
}

Membership::Membership(std::string name, bool sharing)
    : name_(std::move(name)), sharing_(sharing) {}

bool Membership::hear(std::string_view text, SteadyClock::time_point now) {
    const auto space = text.find(' ');
    const std::string_view name = text.substr(0, space);
    // Any other word after the name still counts as a sign of life.
    const bool leaving = space != std::string_view::npos && text.substr(space + 1) == "leaving";
    if (!sharing_ || !is_referee_name(name) || name == name_) {
        return false;
    }
    if (leaving) {
        return peers_.erase(std::string(name)) > 0;
    }
    // True only for a new name; a known one just has its time renewed.
    return peers_.insert_or_assign(std::string(name), now).second;
}

bool Membership::beat(SteadyClock::time_point now) {
    if (now < next_beat_) {
        return false;
    }
    // Counted from now, not from the beat that was due, so a late call is not followed by a burst.
    next_beat_ = now + HEARTBEAT;
    return true;
}

Membership::Plan Membership::plan(SteadyClock::time_point now) {
    std::vector<std::string> names{name_};
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (now - it->second > PRESUMED_GONE) {
            it = peers_.erase(it);
        } else {
            names.push_back(it->first);
            ++it;
        }
    }
    bool mine[online::PARTITIONS] = {};
    if (sharing_) {
        for (const int p : partitions_for(name_, names)) {
            mine[p] = true;
        }
    } else {
        std::fill(std::begin(mine), std::end(mine), true);
    }
    planned_referees_ = names.size();
    Plan plan;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (mine[p]) {
            // The zero time means "not unowned": a partition that comes back and is lost again
            // gets a full HANDOVER.
            unowned_since_[p] = {};
            if (!listening_[p]) {
                plan.listen.push_back(p);
            }
        } else if (listening_[p]) {
            if (unowned_since_[p] == SteadyClock::time_point{}) {
                unowned_since_[p] = now;
            }
            // Lost at a plan at 0 ms, a partition is still served at 900 ms and released by the
            // first plan from 1000 ms on.
            if (now - unowned_since_[p] >= HANDOVER) {
                listening_[p] = false;
                plan.release.push_back(p);
            }
        }
    }
    return plan;
}

void Membership::listening(int partition) {
    if (partition >= 0 && partition < online::PARTITIONS) {
        listening_[partition] = true;
    }
}

std::vector<int> Membership::serving() const {
    std::vector<int> out;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (listening_[p]) {
            out.push_back(p);
        }
    }
    return out;
}

std::uint32_t Membership::serving_mask() const {
    std::uint32_t mask = 0;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (listening_[p]) {
            mask |= 1U << p;
        }
    }
    return mask;
}

std::optional<std::string> Membership::news() {
    std::vector<int> serving = this->serving();
    // Both lists are in ascending order, so comparing them is enough. said_ starts empty, so
    // nothing is said before the first partition is listened on.
    if (serving == said_) {
        return std::nullopt;
    }
    said_ = serving;
    // An operator (or a test) sees who judges which games.
    std::string line = "judging the games of partitions";
    for (const int p : serving) {
        line += ' ';
        line += std::to_string(p);
    }
    line += " (of " + std::to_string(online::PARTITIONS) + "), ";
    line += planned_referees_ == 1 ? std::string("alone")
                                   : "with " + std::to_string(planned_referees_ - 1) +
                                         " other referee" + (planned_referees_ == 2 ? "" : "s");
    return line;
}

}  // namespace quillane::referee
