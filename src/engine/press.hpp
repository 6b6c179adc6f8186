// What one press of the game's window can hit, as the exact rules and the computer opponent see it.
#pragma once

#include <cstdint>

#include "engine/board.hpp"

namespace quillane::engine {

enum class Press : std::uint8_t {
    // 0 to 15: the cells, row by row from the top left
    colour = 16,  // the colour button ("Black/White to move")
    neutral,      // "3 red stones"
    remove,       // "Remove 2 tops"
    end_turn,
    elsewhere,  // the panel or a gap between cells: nothing but the out-of-moves notice
};
constexpr Press cell_press(int cell) {
    return static_cast<Press>(cell);
}
constexpr bool is_cell(Press p) {
    return static_cast<int>(p) < CELLS;
}

}  // namespace quillane::engine
