// What a learner can be told about a position: the lines each side could win within a turn, a turn
// that stops the other side's, and, looking back over a game, the first turn that left the other
// side a win and what would have held.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/press.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {

// The lines `colour` could complete within a turn of its own, as indices into LINES.
std::vector<int> winnable_lines(const Board& board, Stone colour);

// A line as a person names it, "row 2", "column b", "the diagonal a1-d4" or "the diagonal a4-d1",
// and by its end cells, "a2-d2", as the protocol writes it.
std::string line_name(int line);
std::string line_ends(int line);

// Where a turn stands between presses, as the window keeps it: the mode, the moves left and
// whether a mode button was pressed. A new turn is {both, 2, false}.
struct TurnState {
    Mode mode = Mode::both;
    int moves_left = 2;
    bool locked = false;
    friend bool operator==(const TurnState&, const TurnState&) = default;
};

// What one press did within a turn.
enum class Effect : std::uint8_t { nothing, mode, own, red, take };

// One press of the side to move, applied as the window's rules apply it (the rules' Game::press),
// on the search's board: End turn is not a press here.
Effect press_in_turn(Board& board, TurnState& turn, Stone mover, Press press);

// Calls visit(presses, board) for every way the rest of the turn can go from here, pressing only
// the cells in `cells`: the presses (buttons and cells, End turn not included) and the board they
// leave. A press that completes a line ends the game there, so nothing follows it. Presses that
// change nothing (a cell with no moves left, a removal from an empty cell, a locked button) are
// left out, and so are the other orders of red stones placed one after another, which leave the
// same board. Other ways that leave the same board by other presses are each visited.
void for_each_rest_of_turn(
    const Board& board, Stone mover, TurnState turn,
    const std::function<void(const std::vector<Press>&, const Board&)>& visit,
    std::uint16_t cells = 0xFFFF);

// Advice for the side to move, at any point of its turn.
struct Advice {
    // The lines the other side could win on its next turn if this turn ended now.
    std::vector<int> threats;
    // The lines the suggested presses complete, when the mover can still win this turn.
    std::vector<int> wins;
    // The rest of the turn suggested, End turn last unless it wins: a win if there is one; else,
    // when the other side threatens, a turn that stops every threat with the fewest presses; else
    // a turn that leaves it no win and builds the most. Empty when nothing stops every threat.
    std::vector<Press> presses;
};
Advice advise(const Board& board, Stone mover, TurnState turn);

// The move a turn's presses make from here: the steps that changed a pile, in order.
Move steps_of(const Board& board, Stone mover, TurnState turn, const std::vector<Press>& presses);

// The advice in words for the player: "White can win next turn on row 2. To stop it: a black
// stone on b2, then a red stone on c2, then press End turn."
std::string advice_words(const Board& board, Stone mover, TurnState turn, const Advice& advice);

// The first turn of `side`'s after which the other side could win within its next turn, or had
// won during it, and a turn that would have held instead.
struct Lapse {
    int turn = 0;  // counted from 1 for the game's first turn, both sides' turns counted
    Move played;
    std::vector<int> lines;           // the lines the other side could then win (or had won)
    std::optional<Move> held;         // a turn from the same position that leaves no win, or wins
    Board before;                     // the position the turn was played from
    std::vector<Press> held_presses;  // the presses of `held`, End turn last unless it wins
};
// Over a game's turns from the empty board, Black first; turns after a won line are not played.
std::optional<Lapse> first_lapse(const std::vector<Move>& turns, Stone side);
// Over a game's presses from the empty board (as a record keeps them): a turn ends at End turn,
// or at the press that wins; its `played` is the move its presses make.
std::optional<Lapse> first_lapse(const std::vector<Press>& presses, Stone side);

// The lapse in words, for `side`: "Turn 4, White's, left Black a win on row 1. What would have
// held: put a white stone on a1, then press End turn."
std::string lapse_words(const Lapse& lapse, Stone side);

}  // namespace quillane::engine
