// The engine's line-based text protocol: one command a line in, one reply out (see
// docs/engine-protocol.md).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/player.hpp"
#include "engine/record.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {

// One conversation with a controller: the game so far, the seed, and whether it has said quit.
class Session {
public:
    // Lines longer than this are refused whole; no line of a reply is longer.
    static constexpr std::size_t MAX_LINE = 65536;

    using Args = std::vector<std::string_view>;
    // One command: its name, its arguments as help shows them, how many words may follow it, what
    // it does, and one line of help.
    struct Command {
        std::string_view name;
        std::string_view arguments;
        std::size_t min_args;
        std::size_t max_args;
        std::string (Session::*run)(const Args&);
        std::string_view help;
    };
    // Every command, in the order list_commands and help give them.
    static std::span<const Command> commands();

    explicit Session(std::string version) : version_(std::move(version)) {}

    // The reply to one line, without its line break: "= …" on success, "? …" on failure, possibly
    // several lines; empty for a blank line or a comment, which get no reply.
    std::string handle(std::string_view line);
    bool finished() const { return finished_; }

private:
    std::string name(const Args&);
    std::string version(const Args&);
    std::string protocol_version(const Args&);
    std::string list_commands(const Args&);
    std::string help(const Args&);
    std::string newgame(const Args&);
    std::string position(const Args& args);
    std::string play(const Args& args);
    std::string genmove(const Args& args);
    std::string seed(const Args& args);
    std::string showboard(const Args&);
    std::string loadrecord(const Args& args);
    std::string review(const Args& args);
    std::string quit(const Args&);

    std::string version_;
    Game game_;
    std::vector<Move> history_;
    std::size_t loaded_turns_ = 0;       // turns a loaded record played before history_
    std::vector<Press> loaded_presses_;  // that record's presses, for review
    Ending loaded_ending_;               // and how it ended, for review's loser
    Random random_{1};
    bool finished_ = false;
};

}  // namespace quillane::engine
