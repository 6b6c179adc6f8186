// What a referee tells an operator who asks (quillane-referee --status): its counts since it
// started, the games it judges and the store's room; as JSON on the wire, as text or Prometheus's
// text format for people and monitoring tools. No NATS here: the formats are tested on their own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane::referee {

// Asked with the operator's user `status`, which may publish here and nothing else; every referee
// answers. Only in the referees' account: players can neither ask nor hear.
constexpr std::string_view STATUS_SUBJECT = "quillane.status";
// The status user may only hear subjects under this prefix, and a referee answers a status request
// only there: so the one who asks can neither hear the referees' own inboxes nor have a referee
// write anywhere else.
constexpr std::string_view STATUS_INBOX_PREFIX = "_INBOX.status.";
// Refusal reasons kept in one answer: the reasons are the referee's own words, but a few carry
// what a player sent, and a monitoring tool must not be handed an endless list.
constexpr std::size_t MAX_REASONS = 32;

struct RefereeStatus {
    std::string name;    // random, new at each start
    std::string server;  // the server it is connected to
    std::uint64_t up_seconds = 0;
    std::uint64_t referees = 1;   // the live referees it hears, itself included
    std::vector<int> partitions;  // the partitions whose games it judges
    std::uint64_t accepted_presses = 0;
    std::uint64_t accepted_seats = 0;
    std::map<std::string, std::uint64_t> refused;  // by reason
    std::uint64_t lost_appends = 0;
    std::uint64_t removed_games = 0;
    std::uint64_t games_cached = 0;
    std::uint64_t store_used = 0;  // bytes, as last looked at
    std::uint64_t store_limit = 0;
    bool room = true;  // for new games
    bool operator==(const RefereeStatus&) const = default;
};

std::string encode_status(const RefereeStatus& status);
// None when the text is not a referee's status answer.
std::optional<RefereeStatus> decode_status(std::string_view text);

// The referees' answers together: whether every partition is judged by some referee and every
// referee has room for new games; `problems` says what is wrong, one phrase each.
struct StatusSummary {
    bool ok = false;
    std::vector<std::string> problems;
    std::vector<int> unserved;  // partitions no referee judges
};
StatusSummary summarize(const std::vector<RefereeStatus>& answers);

// For a person: one line for the whole, then a few for each referee, then "status: ok" or what is
// wrong.
std::string status_text(const std::vector<RefereeStatus>& answers);
// Prometheus's text exposition format (version 0.0.4), one sample per referee and counter.
std::string status_prometheus(const std::vector<RefereeStatus>& answers);

}  // namespace quillane::referee
