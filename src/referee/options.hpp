// How a referee is set up: its server and password, how long games are kept, its store's size and
// copies, and whether it shares the games out with the other referees.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "online/wire/server_defaults.hpp"
#include "referee/store_keeper.hpp"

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

}  // namespace quillane::referee
