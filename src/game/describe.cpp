// Words for a press and for where the game stands (see describe.hpp).
#include "game/describe.hpp"

#include <cctype>

#include "engine/moves.hpp"
#include "game/pictures.hpp"

namespace quillane {
namespace {

// Builds sentences by comparing two snapshots of the game, one taken before a press and one after.
// The snapshot copies the module-wide state and reduces each pile to its top, an identity for that
// top and a height, so the wording functions need no access to the live board. A press is
// explained by the button under it or by the cell whose top changed, and the standing is then
// worded from the later snapshot. The keyboard focus and whole-board descriptions use a single
// snapshot.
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
    // Tested before the lock, because End turn still works once a mode is chosen. The state from
    // before the press is needed throughout: afterwards the turn may have passed on, and a mode
    // just chosen would already look locked.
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
    // The mode from before the press decides the wording, since placing a stone can change the
    // mode for the next one.
    if (before.state.mode == "remove") {
        return who + " took the top off " + name + " (" + was.value_or("nothing") + "), " +
               (now ? "uncovering " + *now : "leaving it empty");
    }
    // The colour is named only for red; otherwise the stone is the player's own and the name at
    // the start already tells its colour.
    const std::string stone = now == "red" ? "a red stone" : "a stone";
    return who + " placed " + stone + " on " + name +
           (was ? ", covering a " + *was + " stone" : "");
}

}  // namespace

Moment moment_of(const StackArray& stack_array) {
    Moment now;
    now.state = state;
    // The winner is read from which picture is set to show, by comparing addresses within the one
    // shared set of pictures.
    if (state.winImage == &assets.BLACKWIN) {
        now.winner = "black";
    } else if (state.winImage == &assets.WHITEWIN) {
        now.winner = "white";
    }
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < ROWS; ++column) {
            const auto& pile = stack_array[row][column];
            now.tops[ROWS * row + column] = pile.peek();
            // The top node's address serves only as an identity to compare. It does not keep the
            // node alive, so it must not be turned back into a pointer.
            now.top_ids[ROWS * row + column] = reinterpret_cast<std::uintptr_t>(pile.get_front());
            int height = 0;
            for (auto node = pile.get_front(); node; node = node->get_next()) {
                ++height;
            }
            now.heights[ROWS * row + column] = height;
        }
    }
    return now;
}

std::string describe_standing(const Moment& now) {
    if (now.winner) {
        return player(*now.winner == "black") + " wins.";
    }
    const std::string who = player(now.state.x_turn) + " to move, ";
    // Checked before the mode, which still holds a value when the budget is spent and would
    // otherwise announce a next stone that cannot be placed.
    if (now.state.max_moves <= 0) {
        return who + "no moves left: press End turn.";
    }
    const std::string next = now.state.mode == "remove"    ? "taking tops off"
                             : now.state.mode == "neutral" ? "red stone next"
                                                           : "own stone next";
    return who + next + ", " + moves_left(now.state.max_moves) + ".";
}

std::string describe_action(const Moment& before, const Moment& after, Position at) {
    int changed = -1;
    for (int cell = 0; cell < ROWS * ROWS; ++cell) {
        // Compares identities rather than colours, so a red stone placed on a red one still counts
        // as a change.
        if (before.top_ids[cell] != after.top_ids[cell]) {
            changed = cell;
        }
    }
    if (const auto top = button_top(before.state, at)) {
        return describe_button(before.state, *top);
    }
    if (changed >= 0) {
        return describe_cell(before, after, changed);
    }
    // Reached only when no button was hit and no top changed. Running out of moves is tested
    // first, because it explains the lack of effect even in remove mode.
    if (after.state.out_of_moves) {
        return "Nothing placed";
    }
    if (before.state.mode == "remove") {
        return "Nothing to take off there";
    }
    return "That press hit no cell or button";
}

std::string describe_press(const Moment& before, const Moment& after, Position at) {
    return describe_action(before, after, at) + ". " + describe_standing(after);
}

std::string describe_turn(bool black, const std::vector<std::string>& actions,
                          const Moment& after) {
    const std::string who = player(black);
    std::string words = who + " played: ";
    for (std::size_t i = 0; i < actions.size(); ++i) {
        // Each action names the player, who is named once for the whole turn.
        std::string action = actions[i];
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. For White, "White placed a stone on b2" becomes "placed a stone on b2",
        // while "Nothing placed" only has its first letter lowered.
        if (action.rfind(who + " ", 0) == 0) {
            action.erase(0, who.size() + 1);
        } else if (!action.empty()) {
            // The cast matters: tolower is undefined for negative values other than EOF, which a
            // plain char can hold.
            action[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(action[0])));
        }
        words += (i == 0 ? "" : "; ") + action;
    }
    return words + ". " + describe_standing(after);
}

std::string describe_new_game() {
    // A default snapshot has no winner and the starting state, giving "Black to move, own stone
    // next, 2 moves left." without reading the live game.
    return describe_standing(Moment{});
}

namespace {

// A pile in words: its top and, past one stone, how many there are.
std::string describe_pile(const Moment& now, int cell) {
    const auto& top = now.tops[cell];
    if (!top) {
        return "empty";
    }
    const int height = now.heights[cell];
    // The count appears only above one stone: "black" alone, but "black, 3 stones" for a pile of
    // three.
    return *top + (height > 1 ? ", " + std::to_string(height) + " stones" : "");
}

// The panel's buttons by their place from the top, named as their pictures read.
std::string describe_button_at(const GameState& state, int place) {
    static const char* const WHAT[] = {
        ": your own stone, then a red one",
        ": three red stones instead",
        ": take the top stone off two cells instead",
        ": pass the move to the other player",
    };
    // Rebuilt on each call because the first name follows the turn. Both tables are indexed by
    // place, 0 to 3 from the top, so their order must match the panel's.
    const char* const NAME[] = {state.x_turn ? "Black to move" : "White to move", "3 red stones",
                                "Remove 2 tops", "End turn"};
    std::string words = std::string(NAME[place]) + " button" + WHAT[place];
    // Place 3 is End turn, the button that the lock does not affect.
    if (place < 3 && state.buttons_locked) {
        words += "; locked until End turn";
    }
    return words + ".";
}

}  // namespace

std::string describe_focus(const Moment& now, const Focus& focus) {
    // The panel's column is -1, so it must be handled before a cell index is computed; row 2,
    // column 1 gives cell 9.
    if (focus.column == Focus::PANEL) {
        return describe_button_at(now.state, focus.row);
    }
    const int cell = ROWS * focus.row + focus.column;
    const auto& top = now.tops[cell];
    if (!top) {
        return engine::cell_name(cell) + ": empty.";
    }
    const int height = now.heights[cell];
    return engine::cell_name(cell) + ": " + *top + " on top, " + std::to_string(height) +
           (height == 1 ? " stone." : " stones.");
}

std::string describe_board(const Moment& now) {
    std::string words = describe_standing(now);
    bool empty = true;
    for (const auto& top : now.tops) {
        // Stays true only while no pile has a top, which lets an empty board be told in one
        // sentence instead of sixteen cells.
        empty = empty && !top;
    }
    if (empty) {
        return words + " The board is empty.";
    }
    for (int row = 0; row < ROWS; ++row) {
        words += " Row " + std::to_string(row + 1) + ": ";
        for (int column = 0; column < ROWS; ++column) {
            const int cell = ROWS * row + column;
            words += engine::cell_name(cell) + " " + describe_pile(now, cell) +
                     (column + 1 < ROWS ? "; " : ".");
        }
    }
    return words;
}

std::string describe_out_of_turn(const Moment& now) {
    return "Not your turn: " + player(now.state.x_turn) + " is playing.";
}

}  // namespace quillane
