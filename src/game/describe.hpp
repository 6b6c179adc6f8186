// Words for what a press did and where the game stands, for players who cannot see the frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/focus.hpp"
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
    std::array<int, ROWS * ROWS> heights{};  // how many stones each pile holds
};

// The game as it is now (the module-wide state and this board).
Moment moment_of(const StackArray& stack_array);

// What a press at `at` did, then where the game stands: "Black placed a stone on b2. Black to
// move, red stone next, 1 move left." Cells are named as the engine's protocol names them.
std::string describe_press(const Moment& before, const Moment& after, Position at);

// Where the game stands: whose turn, what the next cell press does and how many moves are left;
// or who won.
std::string describe_standing(const Moment& now);

// What a press at `at` did, without where the game stands: "Black placed a stone on b2".
std::string describe_action(const Moment& before, const Moment& after, Position at);

// One player's whole turn as one sentence, from what each of its presses did (describe_action)
// and where the game stands after it: "White played: placed a stone on b2; placed a red stone on
// c3; ended the turn. Black to move, own stone next, 2 moves left." For a turn played faster than
// anyone can listen to it press by press (the computer's).
std::string describe_turn(bool black, const std::vector<std::string>& actions, const Moment& after);

// Where the game stands.
std::string describe_new_game();

// What the keyboard's ring surrounds: a cell's name, its top stone and how high its pile is
// ("b2: black on top, 3 stones."), or a button's name, what it does and whether it is locked.
std::string describe_focus(const Moment& now, const Focus& focus);

// The whole board, row by row, after where the game stands.
std::string describe_board(const Moment& now);

// Why a press on the other player's turn does nothing.
std::string describe_out_of_turn(const Moment& now);

}  // namespace quillane
