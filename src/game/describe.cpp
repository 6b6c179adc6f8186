// Words for a press and for where the game stands (see describe.hpp).
#include "game/describe.hpp"

#include "engine/moves.hpp"
#include "game/pictures.hpp"

namespace quillane {
namespace {

std::string player(bool black) {
    return black ? "Black" : "White";
}

std::string moves_left(int moves) {
    return std::to_string(moves) + (moves == 1 ? " move left" : " moves left");
}

// The button of the panel under `at`, by its top edge, as the rules tell them apart.
std::optional<int> button_top(const GameState& state, Position at) {
    for (const Rect& button : state.buttons) {
        if (button.contains(at)) {
            return button.top;
        }
    }
    return std::nullopt;
}

std::string describe_button(const GameState& before, int top) {
    const std::string who = player(before.x_turn);
    if (top == before.EndTurnY) {
        return who + " ended the turn";
    }
    if (before.buttons_locked) {
        return "The turn's mode is already chosen";
    }
    if (top == before.BlackButtonY) {
        return who + " chose own stone, then red";
    }
    if (top == before.NeutralY) {
        return who + " chose three red stones";
    }
    return who + " chose to take two tops off";
}

std::string describe_cell(const Moment& before, const Moment& after, int cell) {
    const std::string who = player(before.state.x_turn);
    const std::string name = engine::cell_name(cell);
    const auto& was = before.tops[cell];
    const auto& now = after.tops[cell];
    if (before.state.mode == "remove") {
        return who + " took the top off " + name + " (" + was.value_or("nothing") + "), " +
               (now ? "uncovering " + *now : "leaving it empty");
    }
    const std::string stone = now == "red" ? "a red stone" : "a stone";
    return who + " placed " + stone + " on " + name +
           (was ? ", covering a " + *was + " stone" : "");
}

}  // namespace

Moment moment_of(const StackArray& stack_array) {
    Moment now;
    now.state = state;
    if (state.winImage == &assets.BLACKWIN) {
        now.winner = "black";
    } else if (state.winImage == &assets.WHITEWIN) {
        now.winner = "white";
    }
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < ROWS; ++column) {
            const auto& pile = stack_array[row][column];
            now.tops[ROWS * row + column] = pile.peek();
            now.top_ids[ROWS * row + column] = reinterpret_cast<std::uintptr_t>(pile.get_front());
        }
    }
    return now;
}

std::string describe_standing(const Moment& now) {
    if (now.winner) {
        return player(*now.winner == "black") + " wins.";
    }
    const std::string who = player(now.state.x_turn) + " to move, ";
    if (now.state.max_moves <= 0) {
        return who + "no moves left: press End turn.";
    }
    const std::string next = now.state.mode == "remove"    ? "taking tops off"
                             : now.state.mode == "neutral" ? "red stone next"
                                                           : "own stone next";
    return who + next + ", " + moves_left(now.state.max_moves) + ".";
}

std::string describe_press(const Moment& before, const Moment& after, Position at) {
    std::string what;
    int changed = -1;
    for (int cell = 0; cell < ROWS * ROWS; ++cell) {
        if (before.top_ids[cell] != after.top_ids[cell]) {
            changed = cell;
        }
    }
    if (const auto top = button_top(before.state, at)) {
        what = describe_button(before.state, *top);
    } else if (changed >= 0) {
        what = describe_cell(before, after, changed);
    } else if (after.state.out_of_moves) {
        what = "Nothing placed";
    } else if (before.state.mode == "remove") {
        what = "Nothing to take off there";
    } else {
        what = "That press hit no cell or button";
    }
    return what + ". " + describe_standing(after);
}

std::string describe_new_game() {
    return describe_standing(Moment{});
}

}  // namespace quillane
