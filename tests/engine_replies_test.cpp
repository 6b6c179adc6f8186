// The careless replies the hard level imagines: real turns, drawn in the move list's proportions,
// and judged from masks exactly as playing them on the board judges them.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "engine/move_list_impl.hpp"
#include "engine/player.hpp"
#include "engine/replies.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {
namespace {

// Piles of 0 to `depth` stones on every cell, leaning to `lean` so that half-built lines, and
// stones of its right under other tops, are common.
Board leaning_board(std::mt19937& rng, Stone lean, int depth) {
    Board board;
    std::uniform_int_distribution<int> size(-2, depth);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int c = 0; c < CELLS; ++c) {
        for (int n = size(rng); n > 0; --n) {
            const int p = pick(rng);
            board.push(c, p < 5 ? lean : p < 8 ? Stone::red : opponent(lean));
        }
    }
    return board;
}

// What playing the reply on the board leaves `me`: a line shown at once, or a win next turn.
bool punished_on_the_board(const Board& board, Stone me, const Move& reply) {
    const Board after = apply(board, reply, opponent(me));
    const Stone verdict = winner(after);
    EXPECT_NE(verdict, opponent(me)) << "the reply completed a line of its own: " << to_text(reply);
    return verdict == me || (verdict == Stone::none && can_win(after, me));
}

// On boards where the replying side cannot win, the masks give the board's verdict for every
// reply drawn, on shallow and on deep piles; both verdicts must be common or the check proves
// little.
TEST(CarelessReplies, MasksJudgeAsTheBoardDoes) {
    std::mt19937 rng(12);
    Random random(4);
    int boards = 0;
    int punishing = 0;
    int harmless = 0;
    int took = 0;
    for (const int depth : {3, 6, 24}) {
        for (int found = 0; found < 12;) {
            const Stone me = found % 2 ? Stone::white : Stone::black;
            const Board board = leaning_board(rng, found % 3 ? me : opponent(me), depth);
            if (winner(board) != Stone::none || can_win(board, opponent(me))) {
                continue;
            }
            ++found;
            ++boards;
            const Standing standing(board, me);
            const CarelessReplies replies(board);
            for (int i = 0; i < 150; ++i) {
                const Move reply = replies.draw(random);
                const bool expected = punished_on_the_board(board, me, reply);
                ASSERT_EQ(punished(standing, ReplyEffect::of(reply)), expected)
                    << "reply " << to_text(reply) << " on board " << boards;
                (expected ? punishing : harmless) += 1;
                took += reply.shape().find('X') != std::string::npos ? 1 : 0;
            }
        }
    }
    EXPECT_GT(punishing, 600);
    EXPECT_GT(harmless, 600);
    EXPECT_GT(took, 600);
}

// Every reply drawn is a turn the buttons allow: its presses, through the exact rules, leave the
// board the search assumes. And the replies come in about the list's proportions: as often own
// stone and four reds, as often two own stones, as often tops taken off.
TEST(CarelessReplies, RealTurnsInTheListsProportions) {
    std::mt19937 rng(3);
    for (const int depth : {0, 5}) {
        const Board board = leaning_board(rng, Stone::black, depth);
        Game start;
        start.mover = Stone::white;
        for (int c = 0; c < CELLS; ++c) {
            for (int d = 15; d >= 0; --d) {
                if (board.at(c, d) != Stone::none) {
                    start.piles[c].push_back(board.at(c, d));
                }
            }
        }
        ASSERT_EQ(start.board(), board);
        // Four families of turns, told apart by their steps.
        enum Family { takes_tops_off, own_and_four_reds, two_own, other, FAMILIES };
        const char* names[] = {"takes tops off", "own and four reds", "two own", "other"};
        const auto family = [](const Move& m) {
            int own = 0;
            for (int i = 0; i < m.size(); ++i) {
                if (m.action(i) == Action::take) {
                    return takes_tops_off;
                }
                own += m.action(i) == Action::own ? 1 : 0;
            }
            return m.size() == 5 ? own_and_four_reds : own == 2 ? two_own : other;
        };
        std::array<double, FAMILIES> listed{};
        double moves = 0;
        for_each_move_inlined(board, Stone::white, [&](const Move& m, const Board&) {
            listed[family(m)] += 1;
            moves += 1;
        });
        const CarelessReplies replies(board);
        Random random(9);
        std::array<double, FAMILIES> drawn{};
        constexpr int DRAWS = 2000;
        for (int i = 0; i < DRAWS; ++i) {
            const Move reply = replies.draw(random);
            ASSERT_TRUE(reply.well_formed()) << to_text(reply);
            Game game = start;
            for (const Press p : presses(reply)) {
                game.press(p);
            }
            ASSERT_EQ(game.board(), apply(board, reply, Stone::white)) << to_text(reply);
            drawn[family(reply)] += 1.0 / DRAWS;
        }
        for (int f = 0; f < FAMILIES; ++f) {
            EXPECT_NEAR(drawn[f], listed[f] / moves, 0.04)
                << names[f] << " on piles up to " << depth;
        }
    }
}

}  // namespace
}  // namespace quillane::engine
