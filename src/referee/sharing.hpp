// Sharing the games out with the other referees, the NATS side of membership.*: heartbeats said and
// heard on REFEREES_SUBJECT, and the partitions' subscriptions made and drained as the membership
// decides, on a thread of its own.
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "referee/dispatch.hpp"
#include "referee/membership.hpp"

namespace quillane::referee {

class Sharing {
public:
    // Without `share_games`, every partition is served whatever the other referees do.
    Sharing(bool share_games, Dispatch& dispatch) : share_(share_games), dispatch_(dispatch) {}
    ~Sharing() { stop(false); }
    Sharing(const Sharing&) = delete;
    Sharing& operator=(const Sharing&) = delete;

    // Takes a new name; sharing, says it is alive and listens a couple of heartbeats for the
    // others; then listens on the partitions that fall to it: "" when it does, else the reason.
    std::string start(natsConnection* nc);
    // Keeps the partitions served as referees come and go, until stopped.
    void keep();
    // Stops keeping them; sharing and `connected`, tells the others it leaves and gives them a
    // moment to take its partitions.
    void stop(bool connected);
    // The subscriptions to drain when the referee stops (those draining already apart), each
    // handed over once.
    std::vector<natsSubscription*> take_subscriptions();
    std::vector<natsSubscription*> take_draining();

    // This referee's name, random at each start ("" before).
    std::string name();
    // The live referees it hears, itself included, and the partitions it serves as a bit each.
    std::size_t referees();
    std::uint32_t serving_mask() const { return serving_mask_; }

private:
    void on_referee(std::string_view text);
    void run();
    void announce(bool leaving);
    // Carries the membership's plan out: the partitions let go start draining, and those of its own
    // are listened on (stopping at the first that fails, asked again at the next plan).
    std::string serve();

    bool share_;
    Dispatch& dispatch_;
    natsConnection* nc_ = nullptr;
    natsSubscription* referees_sub_ = nullptr;
    // A partition's propose, act and history subscriptions while it is served. Touched by start,
    // stop and the keeper thread, one after the other.
    struct Served {
        natsSubscription* subs[3] = {};
    };
    std::vector<Served> served_;
    std::vector<natsSubscription*> draining_;
    std::atomic<std::uint32_t> serving_mask_{0};
    std::thread keeper_;
    std::mutex mutex_;  // guards the three below
    std::condition_variable changed_;
    std::optional<Membership> membership_;
    bool moved_ = false;  // the referees heard changed since the keeper last looked
    bool done_ = false;
};

}  // namespace quillane::referee
