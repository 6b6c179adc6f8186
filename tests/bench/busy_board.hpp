// A board in mid-game for the benchmarks, reached by real presses through the fake platform.
#pragma once

#include <stdexcept>

#include "fake_platform.hpp"
#include "game/layout.hpp"
#include "game/loop.hpp"
#include "game/rules.hpp"
#include "game/state.hpp"

namespace quillane::bench {

// Where to press: cells by (row, column), buttons by their centres in the button table.
inline Position cell(int row, int column) {
    return {GUI_WIDTH + dis_to_cen * (2 * column + 1),
            static_cast<double>(dis_to_cen * (2 * row + 1))};
}
inline Position button(int index) {  // 0 colour, 1 three red, 2 remove, 3 end turn
    const Rect& b = state.buttons.at(index);
    return {b.left + b.width / 2.0, b.top + b.height / 2.0};
}
constexpr int NEUTRAL = 1;
constexpr int REMOVE = 2;
constexpr int END_TURN = 3;

// One mouse press at `where`, exactly as the play loop handles it.
inline void press(testing::FakePlatform& fake, StackArray& board, const CoordArray& centres,
                  Position where) {
    fake.pointer = where;
    click(board, centres);
    check_win(board);
}

// Plays ten turns from a new game: two of three red stones each (so some cells hold piles), then
// eight ordinary turns that cover every cell. Every row, column and diagonal ends with a red top,
// so no press made on top of this board by the benchmarks can win. Black is to move afterwards.
//   B R W R
//   R W R B
//   W R B R
//   R B R W
inline void play_busy_board(testing::FakePlatform& fake, StackArray& board,
                            const CoordArray& centres) {
    const auto at = [&](Position p) { press(fake, board, centres, p); };
    at(button(NEUTRAL));
    at(cell(1, 1));
    at(cell(2, 2));
    at(cell(0, 0));
    at(button(END_TURN));
    at(button(NEUTRAL));
    at(cell(3, 3));
    at(cell(0, 3));
    at(cell(3, 0));
    at(button(END_TURN));
    const int own[8][2] = {{0, 0}, {0, 2}, {1, 3}, {1, 1}, {2, 2}, {2, 0}, {3, 1}, {3, 3}};
    const int red[8][2] = {{0, 1}, {0, 3}, {1, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 0}, {3, 2}};
    for (int turn = 0; turn < 8; ++turn) {
        at(cell(own[turn][0], own[turn][1]));
        at(cell(red[turn][0], red[turn][1]));
        at(button(END_TURN));
    }
    for (const auto& row : board) {
        for (const auto& pile : row) {
            if (pile.is_empty()) {
                throw std::logic_error("the busy board has an empty cell");
            }
        }
    }
    if (!state.run || !state.x_turn || state.images.size() != 1 + 4 + 16) {
        throw std::logic_error("the busy board did not come out as planned");
    }
}

}  // namespace quillane::bench
