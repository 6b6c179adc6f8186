// One partition's games as a referee holds them: their cached copies (bounded, and counted for the
// status), the requests whose appends are on their way and the requests waiting behind those, and
// its worker's queue. The messages are only held here, never sent; which threads touch a shard, and
// under which lock, is in dispatch.hpp.
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "referee/judge.hpp"
#include "referee/store_keeper.hpp"

namespace quillane::referee {

class Shard {
public:
    // `cached` counts the copies every shard holds (each adds and takes away its own); this one
    // holds at most `most`, then starts again from the record.
    Shard(std::atomic<std::uint64_t>& cached, std::size_t most) : cached_(cached), most_(most) {}
    ~Shard() {
        cached_ -= games_.size();
        let_go_all();
    }
    Shard(const Shard&) = delete;
    Shard& operator=(const Shard&) = delete;

    std::mutex judging;  // held while judging: guards the copies, in_flight and waiting
    std::mutex mutex;    // guards the queue and done
    std::condition_variable wake;
    // A null message asks the worker to judge what waits behind the request's game.
    std::deque<std::pair<natsMsg*, Request>> queue;
    bool done = false;
    std::thread thread;

    // A game's request whose append is on its way, and the judgement it carries out. The message
    // appended, which the client library holds until its answer, is known by its address: an
    // answer for another append of the game (one given up on) is not this one's.
    struct InFlight {
        natsMsg* msg;
        Request request;
        Step step;
        const natsMsg* appended = nullptr;
        std::chrono::steady_clock::time_point since{};
    };
    // Looked up by the game named in an append's subject, with no string made for it.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const {
            return std::hash<std::string_view>()(id);
        }
    };
    std::unordered_map<std::string, InFlight, Hash, std::equal_to<>> in_flight;
    std::unordered_map<std::string, std::deque<std::pair<natsMsg*, Request>>> waiting;

    // Whether a request of the game is being carried out: its append on its way, or requests
    // waiting to be judged.
    bool in_play(const std::string& id) const {
        return in_flight.count(id) > 0 || waiting.count(id) > 0;
    }
    // The games whose appends went out before `before` and are still unanswered.
    std::vector<std::string> unanswered_since(std::chrono::steady_clock::time_point before) const;
    // The game's cached copy, empty (to be read from the record) when it had none.
    Game& cached(const std::string& id);
    // Lets go of a message answered: libnats frees each message on its collector thread, which it
    // wakes for a message let go while that thread sleeps, so they go a few at a time. Under
    // `judging`.
    void let_go(natsMsg* msg) {
        answered_.push_back(msg);
        if (answered_.size() >= LET_GO_TOGETHER) {
            let_go_all();
        }
    }
    void let_go_all() {
        for (natsMsg* msg : answered_) {
            natsMsg_Destroy(msg);
        }
        answered_.clear();
    }

    // Removes the game with `remove` unless it is in play, and forgets its cached copy, so that no
    // request is judged on a copy of a record that is gone. Under `judging`.
    Purge forget(const std::string& id, const std::function<bool()>& remove);

private:
    static constexpr std::size_t LET_GO_TOGETHER = 16;
    std::vector<natsMsg*> answered_;
    std::unordered_map<std::string, std::unique_ptr<Game>> games_;
    std::atomic<std::uint64_t>& cached_;
    std::size_t most_;
};

}  // namespace quillane::referee
