// The games' stream as the referee keeps it: made (or brought to this referee's size) at start,
// looked at every few seconds for room, and swept of games nobody has pressed in for too long, on a
// thread of its own.
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "referee/counts.hpp"
#include "referee/options.hpp"
#include "referee/store_keeper.hpp"

namespace quillane::referee {

class Stream {
public:
    explicit Stream(const Options& options) : options_(options) {}
    ~Stream() { stop(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Makes sure the stream is there with this referee's size, asking again (bounded by
    // connect_for) while a cluster has not chosen its leader: "" when it is, else the reason.
    std::string ensure(jsCtx* js);
    // Looks at the store's size now, then every few seconds; sweeps `store`, whose games `mine`
    // says this referee looks after, counting the removals; until stopped.
    void keep(SweptStore& store, std::function<bool(const std::string&)> mine, Counts& counts);
    void stop();

    // As last looked at: whether new games have room, and the store's size in use.
    bool room() const { return room_; }
    std::uint64_t used() const { return used_; }

private:
    std::string try_ensure();
    bool look();
    void run(SweptStore& store, const std::function<bool(const std::string&)>& mine,
             Counts& counts);

    const Options& options_;
    jsCtx* js_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;  // guards done_
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<std::uint64_t> used_{0};
    std::atomic<bool> room_{true};  // for new games
    bool may_purge_ = true;         // the stream allows it (streams of old were made without)
};

}  // namespace quillane::referee
