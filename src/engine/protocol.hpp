// The engine's line-based text protocol: one command a line in, one reply out (see
// docs/engine-protocol.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/player.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {

// One conversation with a controller: the game so far, the seed, and whether it has said quit.
class Session {
public:
    // Lines longer than this are refused whole.
    static constexpr std::size_t MAX_LINE = 65536;

    explicit Session(std::string version) : version_(std::move(version)) {}

    // The reply to one line, without its line break: "= …" on success, "? …" on failure, possibly
    // several lines; empty for a blank line or a comment, which get no reply.
    std::string handle(std::string_view line);
    bool finished() const { return finished_; }

private:
    std::string position(const std::vector<std::string_view>& args);
    std::string play(std::string_view text);
    std::string genmove(const std::vector<std::string_view>& args);
    std::string showboard() const;

    std::string version_;
    Game game_;
    std::vector<Move> history_;
    Random random_{1};
    bool finished_ = false;
};

}  // namespace quillane::engine
