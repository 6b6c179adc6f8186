// A turn as steps on cells, the presses that make it, its text form, and the list of a turn's
// moves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board.hpp"

namespace quillane::engine {

// What one press of the game's window can hit.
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

    friend bool operator==(const Move& a, const Move& b) {
        return a.size_ == b.size_ && a.steps_ == b.steps_;
    }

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

namespace detail {

// Calls visit(move, board) for each distinct result; see for_each_move.
template <typename Visit>
class Generator {
public:
    Generator(const Board& board, Stone mover, std::uint16_t red_cells, Visit& visit)
        : root_(board), mover_(mover), red_cells_(red_cells), visit_(visit) {
        for (int c = 0; c < CELLS; ++c) {
            if (board.top(c) != Stone::none) {
                stones_ |= bit(c);
                if (board.at(c, 1) != Stone::none) {
                    two_stones_ |= bit(c);
                }
            }
        }
    }

    void run() {
        visit_(Move{}, root_);
        reds_only();
        own_and_reds();
        two_own();
        removals(Move{}, root_, 0);
        own_and_removals();
        red_and_removal();
    }

private:
    static constexpr Action O = Action::own;
    static constexpr Action R = Action::red;
    static constexpr Action X = Action::take;

    Board with(const Board& board, Action action, int cell) const {
        Board next = board;
        if (action == X) {
            next.pop(cell);
        } else {
            next.push(cell, action == O ? mover_ : Stone::red);
        }
        return next;
    }
    void emit(Move move, const Board& board) { visit_(move, board); }

    // One to `left` red stones on cells from `from` on, as a multiset.
    void reds(const Move& move, const Board& board, int from, int left) {
        for (int c = from; c < CELLS; ++c) {
            if (!(red_cells_ & bit(c))) {
                continue;
            }
            Move m = move;
            m.add(R, c);
            const Board next = with(board, R, c);
            emit(m, next);
            if (left > 1) {
                reds(m, next, c, left - 1);
            }
        }
    }

    void reds_only() { reds(Move{}, root_, 0, 3); }

    // O, then up to four red stones anywhere.
    void own_and_reds() {
        for (int a = 0; a < CELLS; ++a) {
            Move m;
            m.add(O, a);
            const Board next = with(root_, O, a);
            emit(m, next);
            reds(m, next, 0, 4);
        }
    }

    void steps(std::initializer_list<std::pair<Action, int>> list) {
        Move m;
        Board b = root_;
        for (auto [action, cell] : list) {
            if (action == R && !(red_cells_ & bit(cell))) {
                return;
            }
            m.add(action, cell);
            b.push(cell, action == O ? mover_ : Stone::red);
        }
        emit(m, b);
    }

    // Two own stones: every distinct way the per-cell piles can come out of O O, O O R, O R O and
    // O R O R. Each result is listed once, by the strings of stones its cells receive; where two
    // cells receive the same string the lower cell comes first.
    void two_own() {
        for (int x = 0; x < CELLS; ++x) {
            steps({{O, x}, {O, x}});                  // oo
            steps({{O, x}, {O, x}, {R, x}});          // oor
            steps({{O, x}, {R, x}, {O, x}});          // oro
            steps({{O, x}, {R, x}, {O, x}, {R, x}});  // oror
            for (int y = 0; y < CELLS; ++y) {
                if (y == x) {
                    continue;
                }
                if (y > x) {
                    steps({{O, x}, {O, y}});                  // o, o
                    steps({{O, x}, {R, x}, {O, y}, {R, y}});  // or, or
                }
                steps({{O, x}, {R, y}, {O, x}});          // oo, r
                steps({{O, x}, {R, x}, {O, y}});          // or, o
                steps({{O, y}, {R, x}, {O, x}});          // ro, o
                steps({{O, x}, {R, y}, {O, x}, {R, y}});  // oo, rr
                steps({{O, x}, {R, y}, {O, y}, {R, x}});  // or, ro
                steps({{O, x}, {R, x}, {O, x}, {R, y}});  // oro, r
                steps({{O, x}, {R, x}, {O, y}, {R, x}});  // orr, o
                steps({{O, x}, {R, y}, {O, x}, {R, x}});  // oor, r
                steps({{O, y}, {R, x}, {O, x}, {R, x}});  // ror, o
                for (int z = 0; z < CELLS; ++z) {
                    if (z == x || z == y) {
                        continue;
                    }
                    if (y < z) {
                        steps({{O, x}, {R, y}, {O, x}, {R, z}});  // oo, r, r
                        steps({{O, y}, {R, x}, {O, z}, {R, x}});  // rr, o, o
                    }
                    if (x < y) {
                        steps({{O, x}, {R, z}, {O, y}});  // o, o, r
                    }
                    steps({{O, x}, {R, x}, {O, y}, {R, z}});  // or, o, r
                    steps({{O, y}, {R, x}, {O, x}, {R, z}});  // ro, o, r
                    if (x < z) {
                        for (int w = y + 1; w < CELLS; ++w) {
                            if (w != x && w != z) {
                                steps({{O, x}, {R, y}, {O, z}, {R, w}});  // o, o, r, r
                            }
                        }
                    }
                }
            }
        }
    }

    // One or two tops taken off piles that `move` did not touch (a removal there would only take
    // back what the move put): one top, two tops of one pile, or one top each of two piles. A
    // removal from an empty pile changes nothing and costs nothing, so only real ones are listed.
    void removals(const Move& move, const Board& board, std::uint16_t touched) {
        for (int c = 0; c < CELLS; ++c) {
            if (!(stones_ & bit(c)) || (touched & bit(c))) {
                continue;
            }
            Move one = move;
            one.add(X, c);
            const Board after_one = with(board, X, c);
            const bool first_wins = completes_line(after_one, c);
            emit(Move(one).set_interrupted(false), after_one);
            if (two_stones_ & bit(c)) {
                Move two = one;
                two.add(X, c);
                emit(two.set_interrupted(first_wins), with(after_one, X, c));
            }
            for (int d = c + 1; d < CELLS; ++d) {
                if (!(stones_ & bit(d)) || (touched & bit(d))) {
                    continue;
                }
                const Board after_both = with(after_one, X, d);
                if (!first_wins) {
                    emit(Move(one).add(X, d), after_both);
                    continue;
                }
                // Taking from c first ends the game: take from d first if that does not.
                const Board d_first = with(board, X, d);
                Move other = move;
                other.add(X, d).add(X, c);
                emit(other.set_interrupted(completes_line(d_first, d)), after_both);
            }
        }
    }

    // O, then one or two removals elsewhere; O R (or O and R on one cell), then removals elsewhere.
    void own_and_removals() {
        for (int a = 0; a < CELLS; ++a) {
            Move o;
            o.add(O, a);
            const Board after_o = with(root_, O, a);
            removals(o, after_o, bit(a));
            for (int b = 0; b < CELLS; ++b) {
                if (!(red_cells_ & bit(b))) {
                    continue;
                }
                Move orr = o;
                orr.add(R, b);
                removals(orr, with(after_o, R, b), static_cast<std::uint16_t>(bit(a) | bit(b)));
            }
        }
    }

    // A red stone stays and one top is taken elsewhere: O on the removed cell first, then R, then
    // the own stone taken back and the pile's old top with it.
    void red_and_removal() {
        for (int b = 0; b < CELLS; ++b) {
            if (!(red_cells_ & bit(b))) {
                continue;
            }
            const Board with_red = with(root_, R, b);
            for (int c = 0; c < CELLS; ++c) {
                if (c == b || !(stones_ & bit(c))) {
                    continue;
                }
                Move m;
                m.add(O, c).add(R, b).add(X, c).add(X, c);
                emit(m, with(with_red, X, c));
            }
        }
    }

    const Board& root_;
    Stone mover_;
    std::uint16_t red_cells_;
    Visit& visit_;
    std::uint16_t stones_ = 0;      // cells with at least one stone
    std::uint16_t two_stones_ = 0;  // cells with at least two
};

}  // namespace detail

// Calls visit(const Move&, const Board&) once for every distinct board the mover's presses can
// leave when it ends its turn, with a move that makes it and that board; a pass is the first.
// Results differ by whole piles, so covering a pile is a different result from covering it twice.
// A completed line would end the game at the very press that completes it; this list ignores that
// (the game would end earlier than the board shows), so a caller that cares looks at winner() of
// the board and at Move::interrupted(). When the mover cannot win this turn (can_win is false),
// only removals can complete a line, and those are the moves flagged or with a won board.
// With `red_cells`, only the moves whose red stones all land on those cells are listed (the search
// leaves out reds that could not matter); by default, all.
template <typename Visit>
void for_each_move(const Board& board, Stone mover, Visit&& visit,
                   std::uint16_t red_cells = 0xFFFF) {
    detail::Generator<Visit> generator(board, mover, red_cells, visit);
    generator.run();
}

}  // namespace quillane::engine
