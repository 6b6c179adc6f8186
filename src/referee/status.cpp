// The referee's status answer on the wire, and the operator's views of all the answers together.
#include "referee/status.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "online/wire/wire.hpp"

namespace quillane::referee {

namespace {

using nlohmann::json;

// Reasons and names are only ever short; anything longer is not a referee's.
constexpr std::size_t LONGEST_TEXT = 200;

// Gives a value only for a non-negative whole number: 0 and 17 pass, while -1, 1.5, "17" and a
// missing key all give none.
std::optional<std::uint64_t> count_in(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

// The limit is in bytes and inclusive: 200 pass, 201 give none. The type is checked first because
// get_ref throws on anything but a string.
std::optional<std::string> text_in(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() ||
        it->get_ref<const std::string&>().size() > LONGEST_TEXT) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Rounds up, so that a store with anything in it does not show as empty: 0 bytes give 0 MiB, 1
// byte gives 1 MiB, and 1048577 bytes give 2 MiB.
std::string mib(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// Shows at most two units and drops the rest: 59 gives "59 s", 119 gives "1 min", 3660 gives "1 h
// 1 min" and 90000 gives "1 d 1 h".
std::string duration(std::uint64_t seconds) {
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + " min";
    }
    if (seconds < 86400) {
        return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    }
    return std::to_string(seconds / 86400) + " d " + std::to_string(seconds / 3600 % 24) + " h";
}

// Separated by single spaces, as in "0 3 7"; an empty list gives an empty string, which
// status_text replaces with "none".
std::string numbers(const std::vector<int>& list) {
    std::string out;
    for (const int n : list) {
        out += (out.empty() ? "" : " ") + std::to_string(n);
    }
    return out;
}

// A label value as Prometheus reads it: backslash, double quote and line feed escaped.
std::string label(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            // A raw line feed would end the sample's line in the middle of its label, so it is
            // written as a backslash and an n.
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

// Writes the keys decode_status requires, so a field added or renamed here has to change there
// too. The server and the reasons are cut to the same length limit that the decoder checks.
std::string encode_status(const RefereeStatus& s) {
    json refused = json::object();
    std::size_t kept = 0;
    for (const auto& [reason, n] : s.refused) {
        // The count is compared before it grows: the first 32 reasons are kept and the 33rd ends
        // the loop. The map is sorted, so those kept are the first by name, not the most frequent.
        if (kept++ == MAX_REASONS) {
            break;
        }
        refused[reason.substr(0, LONGEST_TEXT)] = n;
    }
    // The dump is compact, on one line. With the replace handler, bytes that are not valid UTF-8
    // become the replacement character; the default handler would throw on them.
    return json{{"v", 1},
                {"referee", s.name},
                {"server", s.server.substr(0, LONGEST_TEXT)},
                {"up_seconds", s.up_seconds},
                {"referees", s.referees},
                {"partitions", s.partitions},
                {"accepted_presses", s.accepted_presses},
                {"accepted_seats", s.accepted_seats},
                {"refused", refused},
                {"lost_appends", s.lost_appends},
                {"removed_games", s.removed_games},
                {"games_cached", s.games_cached},
                {"store_used", s.store_used},
                {"store_limit", s.store_limit},
                {"room", s.room}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

// All or nothing: one missing, mistyped or out-of-range field refuses the whole answer. Keys it
// does not know are ignored.
std::optional<RefereeStatus> decode_status(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    // Parsing is told not to throw: text that is not JSON gives a discarded value, which is not an
    // object. A missing version reads as 0 and is refused as well.
    if (!j.is_object() || j.value("v", 0) != 1) {
        return std::nullopt;
    }
    RefereeStatus s;
    const auto name = text_in(j, "referee");
    const auto server = text_in(j, "server");
    const auto up = count_in(j, "up_seconds");
    const auto referees = count_in(j, "referees");
    const auto presses = count_in(j, "accepted_presses");
    const auto seats = count_in(j, "accepted_seats");
    const auto lost = count_in(j, "lost_appends");
    const auto removed = count_in(j, "removed_games");
    const auto cached = count_in(j, "games_cached");
    const auto used = count_in(j, "store_used");
    const auto limit = count_in(j, "store_limit");
    const auto room = j.find("room");
    const auto partitions = j.find("partitions");
    const auto refused = j.find("refused");
    // Every optional and iterator used further down is checked here, each tested for presence
    // before it is dereferenced. A referee counts itself, so 0 referees cannot be a real answer.
    // The sizes are bounded before the loops walk the lists.
    if (!name || name->empty() || !server || !up || !referees || *referees == 0 || !presses ||
        !seats || !lost || !removed || !cached || !used || !limit || room == j.end() ||
        !room->is_boolean() || partitions == j.end() || !partitions->is_array() ||
        partitions->size() > static_cast<std::size_t>(online::PARTITIONS) || refused == j.end() ||
        !refused->is_object() || refused->size() > MAX_REASONS) {
        return std::nullopt;
    }
    std::set<int> seen;
    for (const auto& p : *partitions) {
        // The type test comes first because get<int> throws on a string. A partition named twice,
        // as in [3, 3], refuses the answer: the insert reports that it was already there.
        if (!p.is_number_integer() || p.get<int>() < 0 || p.get<int>() >= online::PARTITIONS ||
            !seen.insert(p.get<int>()).second) {
            return std::nullopt;
        }
        s.partitions.push_back(p.get<int>());
    }
    for (const auto& [reason, n] : refused->items()) {
        // An empty reason is refused, and so is a count that is negative or not whole.
        if (reason.empty() || reason.size() > LONGEST_TEXT || !n.is_number_unsigned()) {
            return std::nullopt;
        }
        s.refused[reason] = n.get<std::uint64_t>();
    }
    s.name = *name;
    s.server = *server;
    s.up_seconds = *up;
    s.referees = *referees;
    s.accepted_presses = *presses;
    s.accepted_seats = *seats;
    s.lost_appends = *lost;
    s.removed_games = *removed;
    s.games_cached = *cached;
    s.store_used = *used;
    s.store_limit = *limit;
    s.room = room->get<bool>();
    return s;
}

// Both status_text and status_prometheus build on this, so they agree on what is wrong. The
// outcome is ok only when no problem was noted.
StatusSummary summarize(const std::vector<RefereeStatus>& answers) {
    StatusSummary out;
    // Returns with ok still false and every partition unserved; the checks below would otherwise
    // report the same silence in other words.
    if (answers.empty()) {
        out.problems.push_back("no referee answered");
        for (int p = 0; p < online::PARTITIONS; ++p) {
            out.unserved.push_back(p);
        }
        return out;
    }
    std::vector<bool> served(online::PARTITIONS, false);
    std::uint64_t heard = 0;
    for (const auto& a : answers) {
        for (const int p : a.partitions) {
            // Marking instead of counting lets two referees name the same partition, as can happen
            // while it changes hands, without it counting twice.
            served[static_cast<std::size_t>(p)] = true;
        }
        // The largest number of referees that any one answer reports; it is compared below with
        // how many answered.
        heard = std::max(heard, a.referees);
        if (!a.room) {
            out.problems.push_back("referee " + a.name +
                                   " refuses new games: the store is nearly full");
        }
    }
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (!served[static_cast<std::size_t>(p)]) {
            out.unserved.push_back(p);
        }
    }
    if (!out.unserved.empty()) {
        // Put at the front, ahead of the full-store problems already gathered, so that unjudged
        // games are read first.
        out.problems.insert(out.problems.begin(),
                            "no referee judges the games of partitions " + numbers(out.unserved));
    }
    // With answers from two referees, one of which hears three, one is missing: "3 referees are
    // running but only 2 answered". More answers than heard is not a problem.
    if (heard > answers.size()) {
        out.problems.push_back(std::to_string(heard) + " referees are running but only " +
                               std::to_string(answers.size()) + " answered");
    }
    out.ok = out.problems.empty();
    return out;
}

// Without any answer, the text is the last line alone: "status: not ok: no referee answered".
std::string status_text(const std::vector<RefereeStatus>& answers) {
    const StatusSummary summary = summarize(answers);
    std::string out;
    if (!answers.empty()) {
        // The store figures in the headline come from the first answer alone; they are not summed,
        // since each referee reports on the store the games share.
        const auto& first = answers.front();
        out += std::to_string(answers.size()) + (answers.size() == 1 ? " referee" : " referees") +
               " answered; " +
               std::to_string(online::PARTITIONS - static_cast<int>(summary.unserved.size())) +
               " of " + std::to_string(online::PARTITIONS) + " partitions judged; store " +
               mib(first.store_used) + " of " + mib(first.store_limit) + "\n";
    }
    for (const auto& a : answers) {
        out += "referee " + a.name + " on " + a.server + ", up " + duration(a.up_seconds) +
               ": partitions " + (a.partitions.empty() ? "none" : numbers(a.partitions)) + " (" +
               std::to_string(a.partitions.size()) + " held), " + std::to_string(a.games_cached) +
               " games cached" + (a.room ? "" : ", refusing new games (store nearly full)") + "\n";
        out += "  accepted " + std::to_string(a.accepted_presses) + " presses, " +
               std::to_string(a.accepted_seats) + " seats; refused ";
        if (a.refused.empty()) {
            out += "none";
        }
        for (auto it = a.refused.begin(); it != a.refused.end(); ++it) {
            // The count goes before its reason, with a comma between entries, as in "3 too late, 1
            // not your turn".
            out += (it == a.refused.begin() ? "" : ", ") + std::to_string(it->second) + " " +
                   it->first;
        }
        out += "; lost " + std::to_string(a.lost_appends) + " appends; removed " +
               std::to_string(a.removed_games) + " games\n";
    }
    if (summary.ok) {
        out += "status: ok\n";
    } else {
        out += "status: not ok:";
        for (std::size_t i = 0; i < summary.problems.size(); ++i) {
            // Problems follow one another on the same line, parted by semicolons, so the status
            // stays a single last line.
            out += (i == 0 ? " " : "; ") + summary.problems[i];
        }
        out += "\n";
    }
    return out;
}

// With no answers, the three overall families still have their samples, with quillane_status_ok at
// 0, while the families per referee have only their HELP and TYPE lines.
std::string status_prometheus(const std::vector<RefereeStatus>& answers) {
    const StatusSummary summary = summarize(answers);
    std::string out;
    const auto family = [&out](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    // Without labels the braces are left out: "quillane_referees 2". The labels must come already
    // escaped by label(), because they are pasted in as they are.
    const auto sample = [&out](const char* name, const std::string& labels, std::uint64_t value) {
        out += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " +
               std::to_string(value) + "\n";
    };
    family("quillane_status_ok", "gauge",
           "1 when every partition is judged by a referee and every referee takes new games.");
    sample("quillane_status_ok", "", summary.ok ? 1 : 0);
    family("quillane_referees", "gauge", "Referees that answered the status request.");
    sample("quillane_referees", "", answers.size());
    family("quillane_partitions_unserved", "gauge", "Partitions whose games no referee judges.");
    sample("quillane_partitions_unserved", "", summary.unserved.size());

    // One family after the other, each with a sample per referee, as the format asks.
    struct Per {
        const char* name;
        const char* type;
        const char* help;
        // A plain function pointer, which the lambdas in the table convert to only because they
        // capture nothing.
        std::uint64_t (*value)(const RefereeStatus&);
    };
    // A new figure per referee needs only a row here; the loop below writes its header and
    // samples.
    static const Per per[] = {
        {"quillane_accepted_presses_total", "counter",
         "Presses accepted since the referee started.",
         [](const RefereeStatus& s) { return s.accepted_presses; }},
        {"quillane_accepted_seats_total", "counter", "Seats taken since the referee started.",
         [](const RefereeStatus& s) { return s.accepted_seats; }},
        {"quillane_lost_appends_total", "counter", "Appends lost to another referee.",
         [](const RefereeStatus& s) { return s.lost_appends; }},
        {"quillane_removed_games_total", "counter", "Games removed for being left alone too long.",
         [](const RefereeStatus& s) { return s.removed_games; }},
        {"quillane_games_cached", "gauge", "Games the referee holds in its cache.",
         [](const RefereeStatus& s) { return s.games_cached; }},
        {"quillane_partitions_held", "gauge", "Partitions whose games the referee judges.",
         [](const RefereeStatus& s) { return static_cast<std::uint64_t>(s.partitions.size()); }},
        {"quillane_store_used_bytes", "gauge", "Bytes the games' records take in the store.",
         [](const RefereeStatus& s) { return s.store_used; }},
        {"quillane_store_limit_bytes", "gauge", "The most the games' records may take.",
         [](const RefereeStatus& s) { return s.store_limit; }},
        {"quillane_store_room", "gauge", "1 while the referee takes new games.",
         [](const RefereeStatus& s) { return std::uint64_t{s.room ? 1U : 0U}; }},
        {"quillane_referee_up_seconds", "gauge", "Seconds since the referee started.",
         [](const RefereeStatus& s) { return s.up_seconds; }},
    };
    // The metric is the outer loop and the referee the inner one: the samples of a family must
    // stay together under its header.
    for (const Per& p : per) {
        family(p.name, p.type, p.help);
        for (const auto& a : answers) {
            sample(p.name, "referee=\"" + label(a.name) + "\"", p.value(a));
        }
    }
    // Kept out of the table because it has a second label: each referee gives one sample per
    // reason, and none when it refused nothing.
    family("quillane_refused_total", "counter",
           "Requests refused since the referee started, by reason.");
    for (const auto& a : answers) {
        for (const auto& [reason, n] : a.refused) {
            sample("quillane_refused_total",
                   "referee=\"" + label(a.name) + "\",reason=\"" + label(reason) + "\"", n);
        }
    }
    return out;
}

}  // namespace quillane::referee
