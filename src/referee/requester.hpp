// Who sent a request, as far as the server vouches for it, and how much each sender may ask: the
// referee's allowances are kept per connection, never per name a request chooses for itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillane::referee {

// The header the server puts on a request that came through the players' account, saying which
// connection sent it (the server replaces any the sender wrote itself).
inline constexpr const char* REQUEST_INFO_HEADER = "Nats-Request-Info";

// The sender of a request: its server's name and connection number from the server's header
// ("quillane-1/7"), or, with no such header (a request from within the referees' own account),
// the reply subject's inbox, "_INBOX.<id>". Empty when the header is there but says neither.
std::string requester_of(std::string_view request_info, std::string_view reply);

// Whether a reply subject is of the form the server (a reply routed back to the players' account,
// "_R_.…") or a client library ("_INBOX.…") makes: the only subjects a referee answers, so that
// no request can make it publish anywhere else with its own rights.
bool answerable(std::string_view reply);

// Requests one sender may make in a burst, and how fast the allowance comes back: a flood costs
// its sender, not the other players.
struct RateLimit {
    double burst;
    double per_second;
};
// Every request counts, understood or not.
inline constexpr RateLimit REQUEST_LIMIT{200, 100};
// New games: at most 20 at once, then one a second.
inline constexpr RateLimit CREATE_LIMIT{20, 1};

// A token bucket: refuses when a burst is spent, refills with time.
class Bucket {
public:
    explicit Bucket(RateLimit limit) : limit_(limit), tokens_(limit.burst) {}
    bool take(std::chrono::steady_clock::time_point now);

private:
    RateLimit limit_;
    double tokens_;
    std::chrono::steady_clock::time_point last_{};
};

// One bucket a sender, for as many senders as a server has connections. Past `most` senders the
// oldest allowances are forgotten: every sender starts again with a full one.
class Allowances {
public:
    Allowances(RateLimit limit, std::size_t most) : limit_(limit), most_(most) {}
    bool take(const std::string& sender, std::chrono::steady_clock::time_point now);

private:
    RateLimit limit_;
    std::size_t most_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace quillane::referee
