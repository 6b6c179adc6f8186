// Requests in and answers out: what can be refused without the record is refused where it arrives,
// the rest is judged against its game's cached copy, one request of a game at a time; appends go
// out without waiting, and the reply and the announcement follow the server's answer.
//
// Which threads touch a game. The games are kept in shards (shard.hpp), one a partition: a game
// always goes to its partition's, so its requests are judged in the order they came while other
// shards' are judged beside them. A shard holds its games' cached copies, the requests whose
// appends are on their way (a game with one is in flight: appends are not waited for, and the
// game's further requests wait behind it while the shard's other games go on) and the requests
// waiting behind those. Only these threads touch a shard's games, and each only under the shard's
// `judging` lock, so that a game's requests are judged one at a time, in the order they came:
// - the client library's delivery thread of each partition's subscriptions (propose, act and
//   history: three threads a partition served), judging the partition's requests as they arrive;
// - the shard's worker, judging new games (create and join come to any referee, on subjects that
//   carry no partition), the requests of a server that does not partition, and the requests that
//   waited behind an append;
// - the thread delivering the appends' answers (the JetStream context's), finishing the request
//   whose append was answered and handing what waited behind it to the worker (the worker also
//   gives up on an append unanswered for too long, and finishes its request);
// - the store's keeper (stream.*), removing an untouched game from the record and the cache;
// - stop(), once the others have ended, letting go of what is left.
// The delivery threads of the subjects without a partition touch no game: they refuse what they can
// and queue the rest for the worker. Letting the workers alone touch the games costs a thread
// hand-over a request and another an answer: measured, 12 to 17 % more of the referee's processor
// time a press, for no better latency (docs/scaling.md, "Which threads touch a game").
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "referee/counts.hpp"
#include "referee/judge.hpp"
#include "referee/records.hpp"
#include "referee/requester.hpp"
#include "referee/shard.hpp"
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

    // Removes a game with `remove` unless it is being played at this very moment, and forgets its
    // cached copy, so that no request is judged on a copy of a record that is gone (Shard::forget).
    Purge forget(const std::string& game, const std::function<bool()>& remove);
    std::uint64_t games_cached() const { return games_cached_; }

private:
    static void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure);
    static void on_ack(jsCtx*, natsMsg* sent, jsPubAck* ack, jsPubAckErr* error, void* closure);
    void on_request(natsMsg* msg);
    // An append's answer from the server: its sequence, the record's error (`code`), or none in
    // time (`status`). The message appended is this referee's to let go.
    void on_appended(natsMsg* sent, std::optional<std::uint64_t> seq, int code, int status);

    using InFlightNode = decltype(Shard::in_flight)::node_type;
    // Carries on with the request whose append was answered, or given up on (no `seq`).
    void answered(Shard& shard, InFlightNode flight, std::optional<std::uint64_t> seq, int code,
                  int status);
    void give_up_unanswered(Shard& shard);

    void work(Shard& shard);
    Shard& shard_of(std::string_view game);
    void judge_one(Shard& shard, natsMsg* msg, Request request);
    // Appends for the step, or answers it: until the answer, the game is in flight.
    void carry(Shard& shard, natsMsg* msg, Request request, Step step);
    void judge_waiting(Shard& shard, const std::string& game);
    // Counts, announces and replies; the request's message goes with the shard's answered ones.
    void finish(Shard& shard, natsMsg* msg, const Request& request, const Outcome& outcome);
    void reply(natsMsg* msg, const std::string& answer);

    bool share_games_;
    Records& records_;
    Counts& counts_;
    const Stream& stream_;
    natsConnection* nc_ = nullptr;
    // Before the shards, which count their cached copies in it until they go.
    std::atomic<std::uint64_t> games_cached_{0};
    std::vector<std::unique_ptr<Shard>> shards_;
    // Set once the appends' answers are no longer wanted.
    std::atomic<bool> appends_closed_{false};
    // Appends given up on that the client library may still hold.
    std::atomic<std::size_t> unanswered_{0};
    std::atomic<bool> warned_unmapped_{false};
    // Whether the sender may ask now (every request counts), and may start a new game.
    std::mutex allowances_mutex_;  // guards the two below
    Allowances requests_{REQUEST_LIMIT, 65536};
    Allowances creates_{CREATE_LIMIT, 65536};
};

}  // namespace quillane::referee
