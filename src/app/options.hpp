// The game's command line: no arguments for two people, a computer opponent, online play, --help,
// --version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/player.hpp"

namespace quillane {

struct Options {
    enum class Action { play, help, version, refuse };
    Action action = Action::play;
    std::optional<bool> computer_plays_black;  // none: two people at the mouse
    engine::Level level = engine::Level::medium;
    std::optional<std::uint64_t> seed;  // none: a different game each time
    std::string problem;                // why the arguments were refused

    // Online play: host a new game, join one (or come back to one's seat) by its invite code, or
    // watch one by its watch code (or invite code).
    enum class Online { none, host, join, watch };
    Online online = Online::none;
    std::string join_code;                 // as typed: it is read and checked when joining
    std::string watch_code;                // as typed, for --watch
    std::optional<bool> host_plays_black;  // --as; the host plays black unless told otherwise
    std::optional<std::string> server;     // --server; else QUILLANE_SERVER, else the local one
    // --trust-network: a plain nats:// server on another computer is allowed (by default only on
    // this one: across a network, only tls://).
    bool trust_network = false;
    // --how-to-play: the game starts with How to play over the board (F1 shows it at any time).
    bool how_to_play = false;

    // --record FILE: the game's record written there as it is played.
    std::optional<std::string> record_path;
    // --replay FILE (or a game's code, which watches it from its start): a record stepped through.
    std::optional<std::string> replay;
};

Options parse_options(int argc, const char* const* argv);

// The usage text, ending in a line break.
std::string usage();

}  // namespace quillane
