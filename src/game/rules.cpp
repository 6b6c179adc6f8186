// The rules of a turn (what a mouse press does) and the search for a won line.
#include "game/rules.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "game/layout.hpp"
#include "game/state.hpp"
#include "stack/stack.hpp"

namespace quillane {
namespace {

// Any colour other than black or white gets the red stone. A reference is returned because the
// scene keeps the picture's address, so it must be one in `assets`, not a copy.
const Image& stone_image(const std::string& color) {
    if (color == "black") {
        return assets.BLACK_STONE;
    }
    if (color == "white") {
        return assets.WHITE_STONE;
    }
    return assets.RED_STONE;
}

void press_button(const Rect& button) {
    std::cout << "(" << button.left << ", " << button.top << ", " << button.width << ", "
              << button.height << ")" << std::endl;
    // Once a mode is chosen the other mode buttons do nothing until the turn ends, so a player
    // cannot refill `max_moves` by pressing them again.
    if (!state.buttons_locked) {
        // A mode button honoured gives the turn moves again: the notice that there were none goes.
        if (button.top != state.EndTurnY) {
            state.out_of_moves = false;
        }
        if (button.top == state.BlackButtonY) {
            state.mode = "both";
            state.max_moves = 2;
            state.buttons_locked = true;
            std::cout << "both" << std::endl;
        } else if (button.top == state.NeutralY) {
            state.mode = "neutral";
            state.max_moves = 3;
            state.buttons_locked = true;
            std::cout << "neutral" << std::endl;
        } else if (button.top == state.RemoveY) {
            state.mode = "remove";
            state.max_moves = 2;
            state.buttons_locked = true;
            std::cout << "remove" << std::endl;
        }
    }
    // Outside the lock check, so a turn can be ended whether or not a mode was chosen.
    if (button.top == state.EndTurnY) {
        state.buttons_locked = false;
        std::cout << "end turn" << std::endl;
        state.mode = "both";
        state.max_moves = 2;
        state.out_of_moves = false;
        state.x_turn = !state.x_turn;
        // The scene itself remembers which colour button is showing: `find` returns the stored
        // address, so comparing it with the asset's is enough.
        const bool showed_black = state.images.find(COLOUR_BUTTON_KEY) == &assets.BlackButton;
        state.images.put(COLOUR_BUTTON_KEY, showed_black ? assets.WhiteButton : assets.BlackButton);
    }
}

void act_on_cell(Stack<std::string>& stack, Position centre) {
    // Only the top stone of a cell has a picture, so it is taken away before the new top is put.
    // An empty stack skips the removal; "error" means the stack held a stone but the scene had no
    // picture for it.
    if (stack.peek() && !state.images.remove(centre)) {
        std::cout << "error" << std::endl;
    }
    state.max_moves -= 1;
    if (state.mode == "neutral") {
        state.images.put(centre, assets.RED_STONE);
        stack.push("red");
    } else if (state.mode == "both") {
        const std::string own = state.x_turn ? "black" : "white";
        state.images.put(centre, stone_image(own));
        stack.push(own);
        // Only the first stone of this mode is the player's own: of its two moves, the second
        // places a red one.
        state.mode = "neutral";
    } else if (state.mode == "remove") {
        if (!stack.pop()) {
            // The move was already charged above, so it is given back: 2 goes to 1 and returns to
            // 2.
            state.max_moves += 1;  // taking from an empty cell costs nothing
        }
        // The stone uncovered by the pop becomes the cell's picture; when none is left the cell
        // stays without one.
        if (auto top = stack.peek()) {
            state.images.put(centre, stone_image(*top));
        }
    }
}

}  // namespace

// Buttons act before cells, so a mode or end-turn press has already renewed `max_moves` when it is
// checked below. With no moves left the press only raises the notice and the board stays as it
// was.
void click(StackArray& stack_array, const CoordArray& coord_array) {
    Position pointer = platform->pointer_position();
    std::vector<Rect> pressed;
    for (const Rect& button : state.buttons) {
        if (button.contains(pointer)) {
            pressed.push_back(button);
        }
    }
    for (const Rect& button : pressed) {
        press_button(button);
    }

    pointer = platform->pointer_position();
    if (state.max_moves <= 0) {
        state.out_of_moves = true;
        return;
    }
    // The same indices address both arrays, so centre and stack must share one layout. The size of
    // the outer array bounds both loops: the board is taken to be square.
    for (std::size_t i = 0; i < coord_array.size(); ++i) {
        for (std::size_t j = 0; j < coord_array.size(); ++j) {
            const Position centre = coord_array[i][j];
            const double d = std::hypot(centre.x - pointer.x, centre.y - pointer.y);
            if (d < dis_to_cen) {
                act_on_cell(stack_array[i][j], centre);
            }
        }
    }
}

// Any colour but black shows white's picture, so callers must rule out red first. Clearing
// `state.run` marks the game as ended.
void win_game(const std::string& color) {
    state.winImage = color == "black" ? &assets.BLACKWIN : &assets.WHITEWIN;
    state.run = false;
}

void check_win(const StackArray& stack_array) {
    using Cell = std::pair<int, int>;
    // A line is won when its tops are all the same player colour; the winner's colour is read from
    // the line's cell `colour_from`, which in a won line holds that same colour.
    const auto judge = [&](auto cell_of_line, Cell colour_from) {
        const auto top_at = [&](Cell c) { return stack_array[c.first][c.second].peek(); };
        const auto first = top_at(cell_of_line(0));
        // An empty first cell or a red top settles the line at once: red belongs to neither
        // player.
        if (!first || *first == "red") {
            return;
        }
        for (int k = 1; k < ROWS; ++k) {
            // Optionals are compared, so an empty cell differs from a coloured one and ends the
            // check.
            if (top_at(cell_of_line(k)) != first) {
                return;
            }
        }
        win_game(*top_at(colour_from));
    };

    // Rows, columns and both diagonals are all judged, with no stop at the first win; if several
    // are won, the last one judged sets the picture.
    for (int i = 0; i < ROWS; ++i) {
        judge([i](int k) { return Cell{i, k}; }, {i, 0});
    }
    for (int j = 0; j < static_cast<int>(stack_array[0].size()); ++j) {
        judge([j](int k) { return Cell{k, j}; }, {1, j});
    }
    judge([](int k) { return Cell{k, k}; }, {0, 0});
    // Runs from the last row's first cell to the first row's last: k = 0 gives (ROWS - 1, 0), k =
    // ROWS - 1 gives (0, ROWS - 1).
    judge([](int k) { return Cell{ROWS - 1 - k, k}; }, {ROWS - 1, 0});
}

}  // namespace quillane
