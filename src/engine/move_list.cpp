// The move list: every distinct board one turn can leave, each with a move that makes it.
#include <initializer_list>
#include <utility>

#include "engine/moves.hpp"

namespace quillane::engine {
namespace {

// Calls visit(move, board) for each distinct result; see for_each_move.
class Generator {
public:
    Generator(const Board& board, Stone mover, std::uint16_t red_cells, const MoveVisitor& visit)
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
    const MoveVisitor& visit_;
    std::uint16_t stones_ = 0;      // cells with at least one stone
    std::uint16_t two_stones_ = 0;  // cells with at least two
};

}  // namespace

void for_each_move(const Board& board, Stone mover, const MoveVisitor& visit,
                   std::uint16_t red_cells) {
    Generator(board, mover, red_cells, visit).run();
}

}  // namespace quillane::engine
