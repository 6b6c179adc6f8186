// The referee on NATS: serves the players' requests in the queue group, keeps each game's record in
// JetStream, and announces accepted presses. Any number of referees can run at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "referee/judge.hpp"

struct __natsConnection;
struct __natsSubscription;
struct __jsCtx;
struct __natsMsg;

namespace quillane::referee {

struct Options {
    // One server's URL, or a cluster's separated by commas.
    std::string url = "nats://127.0.0.1:4222";
    std::string user = "referee";
    std::string password;
    // How long the stream keeps a game's record, in days; 0 keeps it for ever. Only applied when
    // this referee creates the stream.
    int keep_days = 0;
    // How many servers of a cluster keep a copy of each record. Only applied when this referee
    // creates the stream; a single server takes 1.
    int replicas = 1;
    // For a tls:// server: the certificate authorities to trust; empty is the system's.
    std::string ca_file;
    // How long to keep trying to reach the server at start.
    std::chrono::milliseconds connect_for{10000};
};

// Requests one requester (one connection's reply inbox) may make in a burst, and how fast the
// allowance comes back: a flood costs its sender, not the other players.
struct RateLimit {
    double burst;
    double per_second;
};
inline constexpr RateLimit REQUEST_LIMIT{200, 100};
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

class Referee {
public:
    explicit Referee(Options options);
    ~Referee();
    Referee(const Referee&) = delete;
    Referee& operator=(const Referee&) = delete;

    // Connects, makes sure the stream is there and starts serving: "" when it does, else the
    // reason.
    std::string start();
    // Stops serving: requests in hand are finished, the rest left to other referees.
    void stop();
    // What was judged since the last call, as one line: the presses and seats accepted, the
    // refusals by reason and the appends lost to other referees ("accepted 40 presses, 2 seats;
    // refused 3 not your turn, 1 wrong seat secret; lost 2 appends to another referee"); empty
    // when nothing was.
    std::string counts_since();

    // Called by the client library's threads.
    void on_request(__natsMsg* msg);

private:
    // A worker and the games it alone judges: a game always goes to the same worker, so its
    // requests are judged in the order they came, while other games' are judged beside them.
    struct Shard {
        std::mutex mutex;  // guards the queue and done
        std::condition_variable wake;
        std::deque<std::pair<__natsMsg*, Request>> queue;
        bool done = false;
        std::unordered_map<std::string, std::unique_ptr<Game>> games;  // the worker's alone
        std::thread thread;
    };
    std::string ensure_stream();
    std::string try_ensure_stream();
    void work(Shard& shard);
    void judge_one(Shard& shard, __natsMsg* msg, const Request& request);
    void reply(__natsMsg* msg, const std::string& answer);
    Game& cached(Shard& shard, const std::string& id);
    // Whether the requester behind this reply subject may ask now.
    bool allowed(const std::string& reply, Kind kind);
    bool refresh(const std::string& id, Game& game);
    // The Store's two operations on the stream.
    std::optional<std::uint64_t> append(const std::string& id, std::uint64_t expected,
                                        const online::Record& record);
    class JetStreamStore;
    void count(const std::string& reason);

    Options options_;
    __natsConnection* nc_ = nullptr;
    __jsCtx* js_ = nullptr;
    __natsSubscription* subs_[4] = {};
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<Shard>> shards_;
    std::mutex mutex_;  // guards everything below
    std::unordered_map<std::string, Bucket> requesters_;
    std::unordered_map<std::string, Bucket> creators_;
    std::map<std::string, std::uint64_t> refused_;
    std::uint64_t races_ = 0;
    std::uint64_t accepted_presses_ = 0;
    std::uint64_t accepted_seats_ = 0;
};

}  // namespace quillane::referee
