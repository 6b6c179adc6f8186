// The rules of a turn: what a press does to the board and the state, and the search for a won line.
#pragma once

#include <string>

#include "game/state.hpp"

namespace quillane {

// One press, wherever the platform's pointer is: the buttons under it, then the cell under it.
void click(StackArray& stack_array, const CoordArray& coord_array);
// Ends the game (win_game) when a line's tops are all one player's colour.
void check_win(const StackArray& stack_array);
void win_game(const std::string& color);

}  // namespace quillane
