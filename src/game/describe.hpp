// Words for what a press did and where the game stands, for players who cannot see the frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "game/layout.hpp"
#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

// What the words are made from: the game at one moment, before or after a press.
struct Moment {
    GameState state;
    std::optional<std::string> winner;  // "black" or "white" once a line is won
    // Cell by cell, row by row from the top left: the top stone, and which stone it is. A pile's
    // top changes identity exactly when a stone is put on it or taken off, even where the colour
    // on top stays the same.
    std::array<std::optional<std::string>, ROWS * ROWS> tops;
    std::array<std::uintptr_t, ROWS * ROWS> top_ids{};
};

// The game as it is now (the module-wide state and this board).
Moment moment_of(const StackArray& stack_array);

// What a press at `at` did, then where the game stands: "Black placed a stone on b2. Black to
// move, red stone next, 1 move left." Cells are named as the engine's protocol names them.
std::string describe_press(const Moment& before, const Moment& after, Position at);

// Where the game stands: whose turn, what the next cell press does and how many moves are left;
// or who won.
std::string describe_standing(const Moment& now);

// Where a new game stands.
std::string describe_new_game();

}  // namespace quillane
