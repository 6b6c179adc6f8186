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
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "online/wire/server_defaults.hpp"
#include "referee/judge.hpp"
#include "referee/requester.hpp"
#include "referee/status.hpp"
#include "referee/store_keeper.hpp"

struct __natsConnection;
struct __natsSubscription;
struct __jsCtx;
struct __natsMsg;

namespace quillane::referee {

struct Options {
    // One server's URL, or a cluster's separated by commas.
    std::string url = online::DEFAULT_SERVER;
    std::string user = "referee";
    std::string password;
    // How long a game nobody presses in is kept, unfinished and finished (0: for ever).
    KeepPolicy keep;
    // The most the games' store may hold, in bytes: past nine tenths of it new games are refused,
    // and the games in progress have the rest. Applied to the stream when making it, and to one
    // made before with another size.
    std::uint64_t store_bytes = std::uint64_t{1} << 30;
    // How many servers of a cluster keep a copy of each record. Only applied when this referee
    // creates the stream; a single server takes 1.
    int replicas = 1;
    // For a tls:// server: the certificate authorities to trust; empty is the system's.
    std::string ca_file;
    // How long to keep trying to reach the server at start.
    std::chrono::milliseconds connect_for{10000};
    // Whether to share the games out with the other referees it hears, so that one referee at a
    // time judges a game; without, it judges every game whatever the others do, and referees race
    // for them (which the record's expected sequence keeps safe, at a cost).
    bool share_games = true;
};

// The partitions one referee serves among the live referees, named in any order (its own name
// among them): each partition goes to exactly one of them, the same one in every referee's eyes
// when they know the same referees, and as evenly as the count allows.
std::vector<int> partitions_for(const std::string& me, std::vector<std::string> referees);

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
    // What it has done since it started, the games it judges and the store's room, as an operator
    // asking on STATUS_SUBJECT is told.
    RefereeStatus status();

    // Called by the client library's threads.
    void on_request(__natsMsg* msg);
    void on_status(__natsMsg* msg);
    // An append's answer from the server: its sequence, the record's error (`code`), or none in
    // time (`status`).
    void on_appended(__natsMsg* sent, std::optional<std::uint64_t> seq, int code, int status);

    // The store as last looked at: its size in use and its limit, in bytes.
    std::uint64_t store_used() const { return store_used_; }

private:
    // A group of games, judged one request at a time: a game always goes to the same group (its
    // partition's), so its requests are judged in the order they came, while other groups' are
    // judged beside them. The worker judges what is queued for it.
    //
    // Appends are not waited for: a game whose append is on its way is in flight, and its further
    // requests wait behind it until the server has answered, while the group's other games go on.
    struct Shard {
        std::mutex judging;  // held while judging: guards games, in_flight and waiting
        std::mutex mutex;    // guards the queue and done
        std::condition_variable wake;
        // A null message asks the worker to judge what waits behind the request's game.
        std::deque<std::pair<__natsMsg*, Request>> queue;
        bool done = false;
        std::unordered_map<std::string, std::unique_ptr<Game>> games;
        struct InFlight {
            __natsMsg* msg;
            Request request;
            Step step;
        };
        std::unordered_map<std::string, InFlight> in_flight;
        std::unordered_map<std::string, std::deque<std::pair<__natsMsg*, Request>>> waiting;
        std::thread thread;
    };
    std::string ensure_stream();
    std::string try_ensure_stream();
    void work(Shard& shard);
    Shard& shard_of(const std::string& game);
    void judge_one(Shard& shard, __natsMsg* msg, const Request& request);
    // Appends for the step, or answers it: until the answer, the game is in flight.
    void carry(Shard& shard, __natsMsg* msg, Request request, Step step);
    void judge_waiting(Shard& shard, const std::string& game);
    void finish(__natsMsg* msg, const Request& request, const Outcome& outcome);
    // Makes an agreed rematch's game, waiting for the server's answer.
    void create_game(const std::string& id, const online::Record& first);
    bool append_async(const std::string& id, const Step& step);
    void wait_for_appends();
    void reply(__natsMsg* msg, const std::string& answer);
    Game& cached(Shard& shard, const std::string& id);
    // Whether the sender may ask now (every request counts), and may start a new game.
    bool allowed(const std::string& sender);
    bool may_create(const std::string& sender);
    // Looks at the store's size every few seconds, and sweeps untouched games away, until stopped.
    void keep_store();
    bool look_at_store();
    class SweptStream;
    bool refresh(const std::string& id, Game& game, Copy copy);
    bool refresh_from_leader(const std::string& id, Game& game);
    bool take(const std::string& id, Game& game, std::string_view text, std::uint64_t seq);
    class JetStreamRecords;
    void count(const std::string& reason);
    // The partitions: which ones this referee serves, following the referees it hears.
    void on_referee(std::string_view text);
    void keep_partitions();
    std::string serve(const std::vector<int>& owned, std::size_t referees, bool at_once);
    void announce(bool leaving);
    std::string listen(__natsSubscription** sub, const std::string& subject);

    Options options_;
    __natsConnection* nc_ = nullptr;
    __jsCtx* js_ = nullptr;
    __natsSubscription* subs_[5] = {};
    std::atomic<bool> stopping_{false};
    // Set once the appends' answers are no longer wanted.
    std::atomic<bool> appends_closed_{false};
    std::atomic<bool> warned_unmapped_{false};
    // This referee's name among the referees, random.
    std::string name_;
    __natsSubscription* referees_sub_ = nullptr;
    // The partitions served: their propose, act and history subscriptions, and since when another
    // referee should have them (they are handed over a little later, so that none is unserved
    // meanwhile). Touched by start, stop and the keeper thread, one after the other.
    struct Served {
        __natsSubscription* subs[3] = {};
        std::chrono::steady_clock::time_point unowned_since{};
    };
    std::vector<Served> served_;
    std::vector<__natsSubscription*> draining_;
    std::vector<int> serving_;                    // as last said
    std::atomic<std::uint32_t> serving_mask_{0};  // the same, a bit a partition, for the sweep
    std::thread keeper_;
    std::mutex peers_mutex_;  // guards the three below
    std::condition_variable peers_changed_;
    // The other referees heard, by name, and when last.
    std::map<std::string, std::chrono::steady_clock::time_point> peers_;
    bool peers_moved_ = false;
    bool keeper_done_ = false;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::atomic<std::uint64_t> games_cached_{0};
    __natsSubscription* status_sub_ = nullptr;
    std::chrono::steady_clock::time_point started_{};
    std::thread keeper_of_store_;
    std::mutex store_mutex_;  // guards store_done_
    std::condition_variable store_changed_;
    bool store_done_ = false;
    std::atomic<std::uint64_t> store_used_{0};
    std::atomic<bool> room_{true};  // for new games
    bool may_purge_ = true;         // the stream allows it (streams of old were made without)
    std::mutex mutex_;              // guards everything below
    Allowances requests_{REQUEST_LIMIT, 65536};
    Allowances creates_{CREATE_LIMIT, 65536};
    // Since the start, and as of the last report (counts_since).
    struct Counts {
        std::map<std::string, std::uint64_t> refused;
        std::uint64_t races = 0;
        std::uint64_t removed_games = 0;
        std::uint64_t accepted_presses = 0;
        std::uint64_t accepted_seats = 0;
        std::uint64_t accepted_acts = 0;
    };
    Counts counted_;
    Counts reported_;
};

}  // namespace quillane::referee
