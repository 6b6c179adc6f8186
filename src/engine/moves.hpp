// A turn as steps on cells, the presses that make it, its text form, and the list of a turn's
// moves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/board.hpp"
#include "engine/press.hpp"

namespace quillane::engine {

enum class Action : std::uint8_t { own = 0, red = 1, take = 2 };

// A turn: what happens on which cell, in order. A move of the game is one of these shapes (O the
// mover's stone, R a red stone, X a top taken off), or a prefix of one:
//   O R            the usual turn; the colour button is not needed
//   O O R, O R O R the colour button pressed after the first stone or after the red: the budget
//                  starts again at an own stone and a red one
//   R R R          the neutral button first
//   O R R R, O R R R R  the neutral button after the first stone or after the red
//   X X            the remove button first
//   O X X, O R X X the remove button after the first stone or after the red
// Any turn may stop early with End turn; stopping at once is a pass.
class Move {
public:
    static constexpr int MAX_STEPS = 5;

    Move() = default;
    int size() const { return size_; }
    Action action(int i) const { return static_cast<Action>(steps_[i] >> 4); }
    int cell(int i) const { return steps_[i] & 15; }
    // True when a removal in it uncovers a won line before its last step, however its removals are
    // ordered: playing it ends the game there.
    bool interrupted() const { return interrupted_; }

    Move& add(Action action, int cell) {
        steps_[size_++] = static_cast<std::uint8_t>(static_cast<unsigned>(action) << 4 | cell);
        return *this;
    }
    Move& set_interrupted(bool value) {
        interrupted_ = value;
        return *this;
    }

    // The letters of its actions: "ORX…"; empty for a pass.
    std::string shape() const;
    // Whether the actions form one of the shapes above or a prefix of one.
    bool well_formed() const;

    // Steps past size() are always zero, so comparing every member compares the moves.
    friend bool operator==(const Move&, const Move&) = default;

private:
    std::array<std::uint8_t, MAX_STEPS> steps_{};
    std::uint8_t size_ = 0;
    bool interrupted_ = false;
};

// The presses that play a well-formed move, End turn last.
std::vector<Press> presses(const Move& move);

// Text form: "pass", or steps joined by commas, each an action letter (o own stone, r red stone,
// x take the top off) and a cell, column a to d from the left and row 1 to 4 from the top:
// "ob2,rc3". Parsing accepts exactly the well-formed moves.
std::string to_text(const Move& move);
std::optional<Move> parse_move(std::string_view text);
std::string cell_name(int cell);

// The same board with the move's steps carried out, ignoring that a completed line would end the
// game at once.
Board apply(Board board, const Move& move, Stone mover);

// Calls visit(const Move&, const Board&) once for every distinct board the mover's presses can
// leave when it ends its turn, with a move that makes it and that board; a pass is the first.
// Results differ by whole piles, so covering a pile is a different result from covering it twice.
// A completed line would end the game at the very press that completes it; this list ignores that
// (the game would end earlier than the board shows), so a caller that cares looks at winner() of
// the board and at Move::interrupted(). When the mover cannot win this turn (can_win is false),
// only removals can complete a line, and those are the moves flagged or with a won board.
// With `red_cells`, only the moves whose red stones all land on those cells are listed (the search
// leaves out reds that could not matter); by default, all.
using MoveVisitor = std::function<void(const Move&, const Board&)>;
void for_each_move(const Board& board, Stone mover, const MoveVisitor& visit,
                   std::uint16_t red_cells = 0xFFFF);

}  // namespace quillane::engine
