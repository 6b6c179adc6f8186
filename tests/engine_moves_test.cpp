// The engine's move list and win test against brute force over the presses of a turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/press.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {
namespace {

using Piles = std::array<std::vector<Stone>, CELLS>;

// Random piles of up to `depth` stones on the cells of `cells`.
Game random_position(std::mt19937& rng, std::uint16_t cells, int depth, Stone mover) {
    Game game;
    game.mover = mover;
    std::uniform_int_distribution<int> size(0, depth);
    std::uniform_int_distribution<int> colour(1, 3);
    for (int c = 0; c < CELLS; ++c) {
        if (cells & bit(c)) {
            for (int n = size(rng); n > 0; --n) {
                game.piles[c].push_back(static_cast<Stone>(colour(rng)));
            }
        }
    }
    return game;
}

// Everything a turn's presses can leave when End turn is pressed, pressing only the cells in
// `cells` and the mode buttons, found by walking every reachable state of the turn. Completed
// lines are ignored, as the move list ignores them.
std::set<Piles> ends_by_presses(const Game& start, std::uint16_t cells) {
    std::vector<Press> choices = {Press::colour, Press::neutral, Press::remove};
    for (int c = 0; c < CELLS; ++c) {
        if (cells & bit(c)) {
            choices.push_back(cell_press(c));
        }
    }
    // A state of the turn as bytes: each pile's stones and an end mark, then the mode and budget.
    const auto key = [](const Game& g) {
        std::string k;
        for (const auto& pile : g.piles) {
            for (const Stone s : pile) {
                k += static_cast<char>(s);
            }
            k += '|';
        }
        k += static_cast<char>(g.mode);
        k += static_cast<char>(g.max_moves);
        k += g.buttons_locked ? 'L' : 'U';
        return k;
    };
    std::unordered_set<std::string> seen{key(start)};
    std::vector<Game> todo{start};
    std::set<Piles> ends;
    while (!todo.empty()) {
        const Game g = todo.back();
        todo.pop_back();
        ends.insert(g.piles);
        for (const Press p : choices) {
            Game next = g;
            next.press(p);
            if (seen.insert(key(next)).second) {
                todo.push_back(next);
            }
        }
    }
    return ends;
}

Piles piles_after(const Game& start, const Move& move) {
    Game g = start;
    for (const Press p : presses(move)) {
        if (p != Press::end_turn) {
            g.press(p);
        }
    }
    return g.piles;
}

std::uint16_t cells_of(const Move& move) {
    std::uint16_t cells = 0;
    for (int i = 0; i < move.size(); ++i) {
        cells |= bit(move.cell(i));
    }
    return cells;
}

// On a handful of cells, the list holds exactly the ends the presses reach, each once, and every
// listed move's presses, played through the exact rules, leave the board the list shows.
TEST(MoveList, MatchesEveryEndOfTheTurnsPresses) {
    std::mt19937 rng(12);
    const std::uint16_t subsets[] = {0x0033, 0x8421, 0x0107};
    int compared = 0;
    for (const std::uint16_t cells : subsets) {
        for (int round = 0; round < 2; ++round) {
            const Stone mover = round % 2 ? Stone::white : Stone::black;
            const Game start = random_position(rng, cells, round == 0 ? 1 : 3, mover);
            const Board board = start.board();
            std::set<Piles> listed;
            int listed_count = 0;
            for_each_move(
                board, mover,
                [&](const Move& move, const Board& after) {
                    if ((cells_of(move) & ~cells) != 0) {
                        return;
                    }
                    ASSERT_TRUE(move.well_formed()) << to_text(move);
                    ASSERT_EQ(apply(board, move, mover), after) << to_text(move);
                    const Piles piles = piles_after(start, move);
                    Game shown = start;
                    shown.piles = piles;
                    ASSERT_EQ(shown.board(), after) << to_text(move);
                    listed.insert(piles);
                    ++listed_count;
                },
                cells);  // red stones only where the presses may go, which keeps this quick
            const std::set<Piles> reached = ends_by_presses(start, cells);
            EXPECT_EQ(listed_count, static_cast<int>(listed.size())) << "a board listed twice";
            EXPECT_EQ(listed, reached) << "cells " << cells << " round " << round;
            compared += static_cast<int>(reached.size());
        }
    }
    EXPECT_GT(compared, 600);
}

// Over the whole board no result is listed twice, and the counts are what the shapes give.
TEST(MoveList, ListsEachBoardOnceOnTheWholeBoard) {
    Board empty;
    // Boards compared by a 64-bit hash of their piles: a collision could only hide a duplicate
    // by chance, never invent one.
    std::vector<std::uint64_t> seen;
    for_each_move(empty, Stone::black, [&](const Move&, const Board& after) {
        std::uint64_t h = 1469598103934665603ull;
        for (int c = 0; c < CELLS; ++c) {
            h = (h ^ after.window(c)) * 1099511628211ull;
            h ^= h >> 29;
        }
        seen.push_back(h);
    });
    const int count = static_cast<int>(seen.size());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "a board listed twice";
    // 1 pass, 968 red-only, 77,520 own stone and up to four reds, 136 + 2,432 + 22,576 with two
    // own stones; nothing to remove on an empty board.
    EXPECT_EQ(count, 1 + 968 + 77'520 + 136 + 2'432 + 22'576);
}

// Two moves are the same only with the same steps and the same flag: a search that compares moves
// must not take one that ends the game on the way for one that does not.
TEST(Move, EqualityCountsStepsAndTheInterruption) {
    const Move two_takes = Move().add(Action::take, 0).add(Action::take, 5);
    EXPECT_EQ(two_takes, Move().add(Action::take, 0).add(Action::take, 5));
    EXPECT_NE(two_takes, Move(two_takes).set_interrupted(true));
    EXPECT_NE(two_takes, Move().add(Action::take, 5).add(Action::take, 0));
    EXPECT_NE(two_takes, Move().add(Action::take, 0));
    EXPECT_NE(Move().add(Action::own, 3), Move().add(Action::red, 3));
    EXPECT_EQ(Move(), *parse_move("pass"));
}

}  // namespace
}  // namespace quillane::engine
