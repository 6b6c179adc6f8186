// The referee's connection to its server (or cluster): its user, TLS, reconnecting for as long as
// it takes, and word in the journal when the server is lost and back.
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "referee/options.hpp"

namespace quillane::referee {

// What the connection's callbacks, on the client library's own thread, share with the referee.
// The library calls them after the connection is closed too (it was lost, then it was closed), so
// this must outlive the connection until `wait_closed` has seen the last of them.
class ConnectionEvents {
public:
    // Set while the referee stops: the server lost then is not worth a word in the journal.
    std::atomic<bool> stopping{false};

    // Called by the library once it is done with the connection, its last callback.
    void closed();
    // Waits for that after natsConnection_Close, at most `most`: whether it came.
    bool wait_closed(std::chrono::milliseconds most);

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool closed_ = false;
};

// Connects, trying for options.connect_for while no server listens yet: "" with `nc` set, else
// the reason. A lost server is said in the journal unless `events.stopping`.
std::string connect(const Options& options, ConnectionEvents& events, natsConnection** nc);

}  // namespace quillane::referee
