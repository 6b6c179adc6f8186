// Which referees are alive and which partitions this one serves among them, from the heartbeats it
// hears and a clock: no NATS and no threads here. The NATS side (sharing.*) hands it what it hears
// on REFEREES_SUBJECT, says on its behalf that it is alive when told, and listens on the partitions
// it is told to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "online/wire/wire.hpp"

namespace quillane::referee {

using SteadyClock = std::chrono::steady_clock;

// How often a referee tells the others it is alive, and how long after its last word they take its
// partitions over.
inline constexpr auto HEARTBEAT = std::chrono::milliseconds(200);
inline constexpr auto PRESUMED_GONE = std::chrono::milliseconds(1000);
// How long a referee goes on serving a partition another one has taken, so that none is left
// unserved while they change hands (each takes a moment to hear of the other).
inline constexpr auto HANDOVER = std::chrono::milliseconds(1000);
// A referee's name: random hex digits.
inline constexpr std::size_t NAME_LENGTH = 16;
static_assert(online::PARTITIONS <= 32, "the partitions served are told as a bit each in 32 bits");

// The partitions one referee serves among the live referees, named in any order (its own name
// among them): each partition goes to exactly one of them, the same one in every referee's eyes
// when they know the same referees, and as evenly as the count allows.
std::vector<int> partitions_for(const std::string& me, std::vector<std::string> referees);

// NAME_LENGTH lowercase hex digits, as referees name themselves.
bool is_referee_name(std::string_view name);

// What a referee says on REFEREES_SUBJECT: "<name>" while it is alive, "<name> leaving" when it
// stops.
std::string heartbeat(const std::string& name, bool leaving);

class Membership {
public:
    // Sharing, it serves the partitions that fall to it among the referees it hears; without, it
    // serves every partition whatever it hears.
    Membership(std::string name, bool sharing);

    const std::string& name() const { return name_; }

    // Another referee's word, heard at `now`: true when the referees known changed (one new, or
    // one leaving), which is worth acting on at once rather than at the next beat. Its own name,
    // what is not a referee's word, and anything when not sharing, are let be.
    bool hear(std::string_view text, SteadyClock::time_point now);

    // Whether to say now that this referee is alive; once it is told to, the next beat is due a
    // HEARTBEAT later.
    bool beat(SteadyClock::time_point now);
    SteadyClock::time_point next_beat() const { return next_beat_; }

    // What to change at `now`, among the referees heard within PRESUMED_GONE (the others are
    // forgotten): the partitions of its own to start listening on, and those another referee has
    // had for HANDOVER, to stop listening on. Those are taken as let go at once.
    struct Plan {
        std::vector<int> listen;
        std::vector<int> release;
    };
    Plan plan(SteadyClock::time_point now);
    // The NATS side listens on the partition now (after a plan; one it failed to listen on is in
    // the next plan again).
    void listening(int partition);

    // The partitions listened on, and the same as a bit a partition.
    std::vector<int> serving() const;
    std::uint32_t serving_mask() const;
    // The referees heard and not yet forgotten, itself included.
    std::size_t referees() const { return 1 + peers_.size(); }
    bool others() const { return !peers_.empty(); }

    // What to say when the partitions listened on changed since it was last said, among the
    // referees of the last plan: "judging the games of partitions 0 2 4 (of 16), with 1 other
    // referee"; none when they did not.
    std::optional<std::string> news();

private:
    std::string name_;
    bool sharing_;
    std::map<std::string, SteadyClock::time_point> peers_;  // by name, when last heard
    SteadyClock::time_point next_beat_{};
    bool listening_[online::PARTITIONS] = {};
    // Since when another referee should have the partition, while this one still listens.
    SteadyClock::time_point unowned_since_[online::PARTITIONS] = {};
    std::size_t planned_referees_ = 1;
    std::vector<int> said_;
};

}  // namespace quillane::referee
