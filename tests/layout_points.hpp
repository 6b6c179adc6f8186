// Where the C++ tests press, taken from the game's own layout: cell centres and button middles.
#pragma once

#include "game/layout.hpp"
#include "game/platform.hpp"
#include "game/startup.hpp"

namespace quillane::testing {

// The centre of cell (row, column), as the game sets up its board.
inline Position cell(int row, int column) {
    return init_grid().second.at(row).at(column);
}

// The middle of a button: 0 colour, 1 neutral, 2 remove, 3 end turn; where the computer and a
// replay press it.
constexpr Position button(int index) {
    return button_middle(index);
}
constexpr Position COLOUR = button(0);
constexpr Position NEUTRAL = button(1);
constexpr Position REMOVE = button(2);
constexpr Position END = button(3);
constexpr Position PANEL =
    ELSEWHERE_POSITION;  // the panel above the buttons, away from all of them

}  // namespace quillane::testing
