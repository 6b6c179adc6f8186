// Requests in and answers out: what can be refused without the record is refused where it arrives,
// the rest is judged against its game's cached copy, one request of a game at a time; appends go
// out without waiting, and the reply and the announcement follow the server's answer.
//
// Which threads touch a game. The games are kept in shards, one a partition: a shard holds its
// games' cached copies, the requests whose appends are on their way (a game with one is in flight)
// and the requests waiting behind those. Only these threads touch a shard's games, and each only
// under the shard's `judging` lock, so that a game's requests are judged one at a time, in the
// order they came:
// - the client library's delivery thread of each partition's subscriptions (propose, act and
//   history: three threads a partition served), judging the partition's requests as they arrive;
// - the shard's worker, judging new games (create and join come to any referee, on subjects that
//   carry no partition), the requests of a server that does not partition, and the requests that
//   waited behind an append;
// - the thread delivering the appends' answers (the JetStream context's), finishing the request
//   whose append was answered and handing what waited behind it to the worker;
// - the store's keeper (stream.*), removing an untouched game from the record and the cache;
// - stop(), once the others have ended, letting go of what is left.
// The delivery threads of the subjects without a partition touch no game: they refuse what they can
// and queue the rest for the worker. Letting the workers alone touch the games costs a thread
// hand-over a request and another an answer: measured, 12 to 17 % more of the referee's processor
// time a press, for no better latency (docs/scaling.md, "Which threads touch a game").
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "referee/counts.hpp"
#include "referee/judge.hpp"
#include "referee/records.hpp"
#include "referee/requester.hpp"
#include "referee/stream.hpp"

namespace quillane::referee {

class Dispatch {
public:
    // `share_games`: whether the referee shares the games out by partition (a server that does not
    // partition is then worth a word in the journal).
    Dispatch(bool share_games, Records& records, Counts& counts, const Stream& stream)
        : share_games_(share_games), records_(records), counts_(counts), stream_(stream) {}
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Starts the shards' workers; replies and announcements go out on `nc`.
    void start(natsConnection* nc);
    // Listens on `subject` in the referees' queue group: "" when it does, else the reason.
    std::string listen(natsSubscription** sub, const std::string& subject);
    // The JetStream context's options: the appends' answers come here.
    void hear_appends(jsOptions& options);
    // Once the subscriptions are drained: the appends on their way are answered, and what waited
    // behind them judged; the workers finish what they were handed, then end; what is still
    // unanswered is let go, for the players to send again.
    void stop();
    // Lets the shards go, once the connection is closed.
    void clear() {
        shards_.clear();
        nc_ = nullptr;
    }

    // Removes a game while none of its requests is being judged, and forgets its cached copy, so
    // that no request is judged on a copy of a record that is gone: `remove`'s answer, or true
    // when the game turns out to be in play at this very moment.
    bool forget(const std::string& game, const std::function<bool()>& remove);
    std::uint64_t games_cached() const { return games_cached_; }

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
        std::deque<std::pair<natsMsg*, Request>> queue;
        bool done = false;
        std::unordered_map<std::string, std::unique_ptr<Game>> games;
        struct InFlight {
            natsMsg* msg;
            Request request;
            Step step;
        };
        std::unordered_map<std::string, InFlight> in_flight;
        std::unordered_map<std::string, std::deque<std::pair<natsMsg*, Request>>> waiting;
        std::thread thread;
    };

    static void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure);
    static void on_ack(jsCtx*, natsMsg* sent, jsPubAck* ack, jsPubAckErr* error, void* closure);
    void on_request(natsMsg* msg);
    // An append's answer from the server: its sequence, the record's error (`code`), or none in
    // time (`status`).
    void on_appended(natsMsg* sent, std::optional<std::uint64_t> seq, int code, int status);

    void work(Shard& shard);
    Shard& shard_of(const std::string& game);
    void judge_one(Shard& shard, natsMsg* msg, const Request& request);
    // Appends for the step, or answers it: until the answer, the game is in flight.
    void carry(Shard& shard, natsMsg* msg, Request request, Step step);
    void judge_waiting(Shard& shard, const std::string& game);
    void finish(natsMsg* msg, const Request& request, const Outcome& outcome);
    void reply(natsMsg* msg, const std::string& answer);
    Game& cached(Shard& shard, const std::string& id);

    bool share_games_;
    Records& records_;
    Counts& counts_;
    const Stream& stream_;
    natsConnection* nc_ = nullptr;
    std::vector<std::unique_ptr<Shard>> shards_;
    std::atomic<std::uint64_t> games_cached_{0};
    // Set once the appends' answers are no longer wanted.
    std::atomic<bool> appends_closed_{false};
    std::atomic<bool> warned_unmapped_{false};
    // Whether the sender may ask now (every request counts), and may start a new game.
    std::mutex allowances_mutex_;  // guards the two below
    Allowances requests_{REQUEST_LIMIT, 65536};
    Allowances creates_{CREATE_LIMIT, 65536};
};

}  // namespace quillane::referee
