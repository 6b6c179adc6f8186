// Many games at once at a set press rate: the games are opened (created and joined), then presses
// are offered at each rate in turn, each timed from its proposal to its arrival on the other
// player's live subscription.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/player.hpp"

namespace quillane::loadgen {

struct PacedStep {
    double rate = 0;
    double seconds = 0;
    long presses = 0;
    long finished = 0;
    long resent = 0;
    long refused = 0;
    std::vector<float> ms;  // each press's time, proposal to the other player's live message
};

class PacedLoad {
public:
    // The players choose their turns at `level`, or any legal move at random without one.
    PacedLoad(const std::string& url, int games, std::optional<engine::Level> level);
    ~PacedLoad();
    PacedLoad(const PacedLoad&) = delete;
    PacedLoad& operator=(const PacedLoad&) = delete;

    // Connects the players and opens every game: "" when it could, else why not.
    std::string open();
    // Waits (bounded) until every game has both seats.
    bool wait_ready(std::chrono::seconds limit);
    // Offers presses at `rate` a second for `seconds`, printing a progress line each second.
    PacedStep run(double rate, double seconds);

private:
    class Games;
    std::unique_ptr<Games> games_;
};

}  // namespace quillane::loadgen
