// The win test against brute force, the search window against deep piles, and what the levels
// promise: hard takes every win and never leaves one, and a seed gives the same moves.
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "engine/player.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {
namespace {

// Piles of up to four stones on about half the cells, leaning to `lean` so lines half-built are
// common.
Game leaning_position(std::mt19937& rng, Stone lean, Stone mover) {
    Game game;
    game.mover = mover;
    std::uniform_int_distribution<int> size(-4, 4);
    std::uniform_int_distribution<int> pick(0, 9);
    for (auto& pile : game.piles) {
        for (int n = size(rng); n > 0; --n) {
            const int p = pick(rng);
            pile.push_back(p < 4 ? lean : p < 7 ? Stone::red : opponent(lean));
        }
    }
    return game;
}

bool has_line(const Board& board, Stone colour) {
    for (const auto line : LINES) {
        if ((board.tops(colour) & line) == line) {
            return true;
        }
    }
    return false;
}

// Brute force: some turn, played press by press through the exact rules, ends with the mover's
// line. Any winning press sequence stops on a board the move list holds, so only those moves
// whose board shows a line of the mover's need playing out.
bool wins_by_brute_force(const Game& start) {
    bool found = false;
    for_each_move(start.board(), start.mover, [&](const Move& move, const Board& after) {
        if (!found && has_line(after, start.mover)) {
            Game g = start;
            g.play(move);
            found = g.winner == start.mover;
        }
    });
    return found;
}

TEST(CanWin, AgreesWithBruteForce) {
    std::mt19937 rng(77);
    int wins = 0;
    int positions = 0;
    while (positions < 10) {
        const Stone mover = positions % 2 ? Stone::white : Stone::black;
        const Game start = leaning_position(rng, positions % 3 ? mover : opponent(mover), mover);
        if (winner(start.board()) != Stone::none) {
            continue;  // the game would be over already
        }
        ++positions;
        const bool expected = wins_by_brute_force(start);
        ASSERT_EQ(can_win(start.board(), start.mover), expected) << "position " << positions;
        wins += expected ? 1 : 0;
        if (expected) {
            // The winning move the levels play wins, press by press.
            Game g = start;
            g.play(winning_move(start.board(), start.mover));
            EXPECT_EQ(g.winner, start.mover) << "position " << positions;
        }
    }
    // Both answers must be common, or the comparison proves little.
    EXPECT_GT(wins, 2);
    EXPECT_LT(wins, 8);
    std::cout << wins << " of " << positions << " positions with a win\n";
}

// The shortest wins, by the presses they take: the fourth stone, two stones with the colour
// button between them, and one stone with two removals.
TEST(CanWin, WinningMovesForEachKindOfWin) {
    const struct {
        const char* setup;  // a position as the protocol writes it
        const char* win;
    } cases[] = {
        {"oa1 od4 ob1 oc4 oc1 ob4", "od1"},
        {"oa1 od4 ob1 oc4", "oc1,od1"},
        // Black's a1, and black stones under white ones on c1 and d1.
        {"oc1 oc1 od1 od1 oa1 pass", "ob1,xc1,xd1"},
    };
    for (const auto& c : cases) {
        Game game;
        std::string setup = c.setup;
        for (std::size_t at = 0; at <= setup.size();) {
            const std::size_t end = std::min(setup.find(' ', at), setup.size());
            game.play(*parse_move(setup.substr(at, end - at)));
            at = end + 1;
        }
        ASSERT_EQ(game.winner, Stone::none) << c.setup;
        ASSERT_TRUE(can_win(game.board(), game.mover)) << c.setup;
        const Move win = winning_move(game.board(), game.mover);
        EXPECT_EQ(to_text(win), c.win) << c.setup;
        game.play(win);
        EXPECT_EQ(game.winner, Stone::black) << c.setup;
    }
}

// Piles far deeper than the window: after loading, two turns of removals and placements read the
// same tops and stones under them as the exact game.
TEST(Window, ExactForTwoTurnsOnDeepPiles) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> colour(1, 3);
    std::uniform_int_distribution<int> depth(0, 40);
    for (int round = 0; round < 50; ++round) {
        Game game;
        for (auto& pile : game.piles) {
            for (int n = depth(rng); n > 0; --n) {
                pile.push_back(static_cast<Stone>(colour(rng)));
            }
        }
        Board board = game.board();
        Random random(static_cast<std::uint64_t>(round));
        for (int turn = 0; turn < 2; ++turn) {
            const Move move = sampled_move(board, random);
            board = apply(board, move, game.mover);
            for (const Press p : presses(move)) {
                game.press(p);
            }
            for (int c = 0; c < CELLS; ++c) {
                const auto& pile = game.piles[c];
                for (int d = 0; d < 4; ++d) {
                    const Stone exact = pile.size() > static_cast<std::size_t>(d)
                                            ? pile[pile.size() - 1 - static_cast<std::size_t>(d)]
                                            : Stone::none;
                    ASSERT_EQ(board.at(c, d), exact) << "round " << round << " cell " << c;
                }
            }
        }
    }
}

// In games against a blundering opponent, hard takes every win it is offered, at once.
TEST(Levels, HardTakesEveryWin) {
    Random play(11);
    int wins_taken = 0;
    for (int game_no = 0; game_no < 8; ++game_no) {
        Game game;
        for (int turn = 0; turn < 40 && game.winner == Stone::none; ++turn) {
            const Board board = game.board();
            if (game.mover == Stone::black) {
                const bool could_win = can_win(board, Stone::black);
                const Move move = choose_move(board, Stone::black, Level::hard, play);
                ASSERT_TRUE(move.well_formed());
                game.play(move);
                ASSERT_EQ(game.winner == Stone::black, could_win) << to_text(move);
                wins_taken += could_win ? 1 : 0;
            } else {
                game.play(play.chance(0.5) ? sampled_move(board, play)
                                           : choose_move(board, Stone::white, Level::easy, play));
            }
        }
        ASSERT_NE(game.winner, Stone::white);
    }
    EXPECT_EQ(wins_taken, 8);
}

// Threatened, hard answers with a move that leaves no win whenever the whole list of moves has
// one; easy and medium, which look away on purpose, sometimes do not.
TEST(Levels, HardAnswersEveryThreatThatCanBeAnswered) {
    std::mt19937 rng(31);
    Random random(8);
    int answered = 0;
    int positions = 0;
    int overlooked = 0;
    while (positions < 3) {
        const Game start = leaning_position(rng, Stone::white, Stone::black);
        const Board board = start.board();
        if (winner(board) != Stone::none || can_win(board, Stone::black) ||
            !can_win(board, Stone::white)) {
            continue;
        }
        ++positions;
        bool answerable = false;
        for_each_move(board, Stone::black, [&](const Move& m, const Board& after) {
            answerable = answerable || is_safe(m, after, Stone::black);
        });
        const Move move = choose_move(board, Stone::black, Level::hard, random);
        ASSERT_EQ(is_safe(move, apply(board, move, Stone::black), Stone::black), answerable)
            << to_text(move) << " in position " << positions;
        answered += answerable ? 1 : 0;
        for (int i = 0; i < 6; ++i) {
            const Move easy = choose_move(board, Stone::black, Level::easy, random);
            overlooked += is_safe(easy, apply(board, easy, Stone::black), Stone::black) ? 0 : 1;
        }
    }
    EXPECT_GT(answered, 1);
    EXPECT_GT(overlooked, 0);
    std::cout << answered << " of " << positions << " threats could be answered; easy overlooked "
              << overlooked << " of " << 6 * positions << "\n";
}

TEST(Levels, SameSeedSameMoves) {
    for (const Level level : {Level::easy, Level::medium, Level::hard}) {
        Game a;
        Game b;
        Random ra(99);
        Random rb(99);
        for (int turn = 0; turn < 5 && a.winner == Stone::none; ++turn) {
            const Move ma = choose_move(a.board(), a.mover, level, ra);
            const Move mb = choose_move(b.board(), b.mover, level, rb);
            ASSERT_EQ(to_text(ma), to_text(mb)) << level_name(level) << " turn " << turn;
            a.play(ma);
            b.play(mb);
        }
    }
}

}  // namespace
}  // namespace quillane::engine
