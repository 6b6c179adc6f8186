// The referee on NATS: serves the players' requests in the queue group, keeps each game's record in
// JetStream, and announces accepted presses. Any number of referees can run at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "referee/options.hpp"
#include "referee/status.hpp"

namespace quillane::referee {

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

private:
    // The connection, the stream, the records, the requests' dispatch and the sharing of the
    // games (referee.cpp).
    struct Parts;
    Options options_;
    std::unique_ptr<Parts> parts_;
};

}  // namespace quillane::referee
