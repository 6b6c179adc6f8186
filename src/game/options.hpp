// The game's command line: no arguments for two people, or a computer opponent, --help, --version.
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
};

Options parse_options(int argc, const char* const* argv);

// The usage text, ending in a line break.
std::string usage();

}  // namespace quillane
