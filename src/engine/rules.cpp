// The exact game, press by press, as the window's click and line check apply it.
#include "engine/rules.hpp"

namespace quillane::engine {

// Runs a turn as a small state machine. Mode buttons choose what cell presses do and how many are
// allowed, cell presses spend that budget on the piles, and End turn resets both and passes the
// move. Each press ends by judging the tops for a line, and a whole move goes through the same
// path, press by press.
void Game::press(Press p) {
    if (p == Press::colour || p == Press::neutral || p == Press::remove || p == Press::end_turn) {
        if (!buttons_locked && p != Press::end_turn) {
            out_of_moves = false;  // the turn has moves again
        }
        if (!buttons_locked) {
            if (p == Press::colour) {
                mode = Mode::both;
                max_moves = 2;
                buttons_locked = true;
            } else if (p == Press::neutral) {
                mode = Mode::neutral;
                max_moves = 3;
                buttons_locked = true;
            } else if (p == Press::remove) {
                mode = Mode::remove;
                max_moves = 2;
                buttons_locked = true;
            }
        }
        if (p == Press::end_turn) {
            buttons_locked = false;
            mode = Mode::both;
            max_moves = 2;
            out_of_moves = false;
            mover = opponent(mover);
        }
    }
    if (max_moves <= 0) {
        out_of_moves = true;
        judge();
        return;
    }
    if (is_cell(p)) {
        auto& pile = piles[static_cast<int>(p)];
        // Spent before the mode is looked at. From 2 in the opening mode, the first cell takes the
        // mover's stone and leaves 1 with red next, the second takes red and leaves 0, and a third
        // is turned away above.
        max_moves -= 1;
        switch (mode) {
            case Mode::neutral:
                pile.push_back(Stone::red);
                break;
            case Mode::both:
                pile.push_back(mover);
                mode = Mode::neutral;
                break;
            case Mode::remove:
                if (pile.empty()) {
                    max_moves += 1;  // taking from an empty pile costs nothing
                } else {
                    pile.pop_back();
                }
                break;
        }
    }
    judge();
}

void Game::judge() {
    // Only the tops count: a board of them alone gets the same verdict as the whole piles.
    Board tops;
    for (int c = 0; c < CELLS; ++c) {
        if (const Stone s = top(c); s != Stone::none) {
            tops.push(c, s);
        }
    }
    // A verdict is written over but not cleared, so a line found earlier stays recorded even if a
    // later press breaks it.
    if (const Stone verdict = engine::winner(tops); verdict != Stone::none) {
        winner = verdict;
    }
}

void Game::play(const Move& move) {
    for (const Press p : presses(move)) {
        press(p);
        if (winner != Stone::none) {
            return;
        }
    }
}

Board Game::board() const {
    Board board;
    for (int c = 0; c < CELLS; ++c) {
        const auto& pile = piles[c];
        // Sizes are unsigned, so the comparison keeps a short pile from wrapping round. A pile of
        // 20 starts at index 4.
        const std::size_t from = pile.size() > 16 ? pile.size() - 16 : 0;
        for (std::size_t i = from; i < pile.size(); ++i) {
            board.push(c, pile[i]);
        }
    }
    return board;
}

}  // namespace quillane::engine
