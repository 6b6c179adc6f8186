// The engine's rules against the game's own: long random press sequences through click and
// check_win and through engine::Game must leave the same piles, turn and winner after every press.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "engine/press.hpp"
#include "engine/rules.hpp"
#include "game_fixture.hpp"
#include "layout_points.hpp"

namespace quillane::testing {
namespace {

namespace engine = quillane::engine;

// A point for each press, away from every rim; `elsewhere` is the empty panel above the buttons.
Position point_of(engine::Press p, const CoordArray& centres) {
    switch (p) {
        case engine::Press::colour:
            return COLOUR;
        case engine::Press::neutral:
            return NEUTRAL;
        case engine::Press::remove:
            return REMOVE;
        case engine::Press::end_turn:
            return END;
        case engine::Press::elsewhere:
            return PANEL;
        default: {
            const int c = static_cast<int>(p);
            return centres[c / 4][c % 4];
        }
    }
}

engine::Stone stone_of(const std::string& colour) {
    return colour == "black"   ? engine::Stone::black
           : colour == "white" ? engine::Stone::white
                               : engine::Stone::red;
}

class Differential : public NewGameTest {
protected:
    // The whole pile of a game cell, bottom first, read through the stack's own nodes.
    std::vector<engine::Stone> pile(int c) const {
        std::vector<engine::Stone> stones;
        for (auto node = board[c / 4][c % 4].get_front(); node; node = node->get_next()) {
            stones.push_back(stone_of(node->get_data()));
        }
        std::reverse(stones.begin(), stones.end());
        return stones;
    }

    void expect_same(const engine::Game& model, int n) {
        for (int c = 0; c < engine::CELLS; ++c) {
            ASSERT_EQ(pile(c), model.piles[c]) << "press " << n << ", cell " << c;
        }
        ASSERT_EQ(state.x_turn, model.mover == engine::Stone::black) << "press " << n;
        const engine::Stone shown = !state.winImage                      ? engine::Stone::none
                                    : state.winImage == &assets.BLACKWIN ? engine::Stone::black
                                                                         : engine::Stone::white;
        ASSERT_EQ(shown, model.winner) << "press " << n;
        ASSERT_EQ(state.run, model.winner == engine::Stone::none) << "press " << n;
        ASSERT_EQ(state.max_moves, model.max_moves) << "press " << n;
        ASSERT_EQ(state.buttons_locked, model.buttons_locked) << "press " << n;
        ASSERT_EQ(state.out_of_moves, model.out_of_moves) << "press " << n;
        const engine::Mode mode = state.mode == "both"      ? engine::Mode::both
                                  : state.mode == "neutral" ? engine::Mode::neutral
                                                            : engine::Mode::remove;
        ASSERT_EQ(mode, model.mode) << "press " << n;
    }
};

// Presses weighted towards what builds deep piles and reaches won lines: mostly cells, often
// End turn, now and then each button or the empty panel.
TEST_F(Differential, SamePilesTurnAndWinnerAfterEveryPress) {
    std::mt19937 rng(20260412);
    std::uniform_int_distribution<int> what(0, 39);
    std::uniform_int_distribution<int> cell(0, engine::CELLS - 1);
    engine::Game model;
    int wins = 0;
    std::size_t deepest = 0;
    ::testing::internal::CaptureStdout();
    for (int n = 0; n < 6'000; ++n) {
        const int w = what(rng);
        const engine::Press p = w < 26   ? engine::cell_press(cell(rng))
                                : w < 31 ? engine::Press::end_turn
                                : w < 33 ? engine::Press::colour
                                : w < 35 ? engine::Press::neutral
                                : w < 38 ? engine::Press::remove
                                         : engine::Press::elsewhere;
        fake.pointer = point_of(p, centres);
        click(board, centres);
        check_win(board);
        model.press(p);
        expect_same(model, n);
        for (const auto& stones : model.piles) {
            deepest = std::max(deepest, stones.size());
        }
        if (model.winner != engine::Stone::none) {
            ++wins;
            auto grid = new_game();
            board = std::move(grid.first);
            model = engine::Game{};
        }
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(wins, 3);
    EXPECT_GT(deepest, 20u) << "piles deeper than the search's window must be covered";
    std::cout << wins << " games won, piles up to " << deepest << " stones\n";
}

}  // namespace
}  // namespace quillane::testing
