// Random play from a fixed seed: the scene, the budget and the end of play stay consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "game_fixture.hpp"

namespace quillane::testing {
namespace {

// The ten lines of the board, written out independently of the game's own search.
const int LINES[10][4][2] = {
    {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}},
    {{2, 0}, {2, 1}, {2, 2}, {2, 3}}, {{3, 0}, {3, 1}, {3, 2}, {3, 3}},
    {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
    {{0, 2}, {1, 2}, {2, 2}, {3, 2}}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}},
    {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{3, 0}, {2, 1}, {1, 2}, {0, 3}},
};

// Compares each cell of a line with its first, so the line wins on four equal tops. An empty or
// red first cell rules its line out at once: four reds are no win here.
bool some_line_won(const StackArray& board) {
    for (const auto& line : LINES) {
        const auto first = board[line[0][0]][line[0][1]].peek();
        bool won = first && (*first == "black" || *first == "white");
        for (const auto& c : line) {
            won = won && board[c[0]][c[1]].peek() == first;
        }
        if (won) {
            return true;
        }
    }
    return false;
}

class RandomPlay : public NewGameTest {
protected:
    // A press somewhere a player might press: a button, a cell, a cell's rim, the empty panel,
    // or the gaps between cells. Real pointers report whole pixels.
    Position next_press() {
        // Kinds 5 to 9 fall to the default, so half the presses aim well inside a cell, two in ten
        // at a button, and one in ten each at a rim, the panel and a gap.
        std::uniform_int_distribution<int> kind(0, 9);
        std::uniform_int_distribution<int> pick(0, 3);
        std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
        switch (kind(rng_)) {
            case 0:
            case 1: {
                const Rect& b = state.buttons[pick(rng_)];
                return {double(b.left + pick(rng_) * 60), double(b.top + pick(rng_) * 16)};
            }
            case 2: {  // on the rim or just outside it
                const Position c = centres[pick(rng_)][pick(rng_)];
                const double a = angle(rng_);
                // Rounding shifts each coordinate by up to half a pixel, so the points land a
                // little to either side of 62 from the centre.
                return {std::round(c.x + 62 * std::cos(a)), std::round(c.y + 62 * std::sin(a))};
            }
            case 3:
                return {double(std::uniform_int_distribution<int>(0, 249)(rng_)),
                        double(std::uniform_int_distribution<int>(0, 174)(rng_))};
            case 4: {  // halfway between two or four cells: never a hit
                const double x = 374.0 + 124 * (pick(rng_) % 3);
                // Half the time y is a row's centre, which puts the point between two cells side
                // by side; otherwise it is between rows, where four cells meet.
                const double y =
                    pick(rng_) < 2 ? 124.0 + 124 * (pick(rng_) % 3) : centres[pick(rng_)][0].y;
                return {x, y};
            }
            default: {
                const Position c = centres[pick(rng_)][pick(rng_)];
                // At most 43 on both axes keeps even the corner within 62 of the centre: 43² + 43²
                // = 3698, under 62² = 3844, while 44 would give 3872.
                std::uniform_int_distribution<int> offset(-43, 43);
                return {c.x + offset(rng_), c.y + offset(rng_)};
            }
        }
    }

    // With the seed fixed, a failure's press number leads back to the same press on the same
    // standard library.
    std::mt19937 rng_{20261215};
};

// After each press the scene is worked out afresh from the board and compared with the state, so a
// fault shows at the press that caused it.
TEST_F(RandomPlay, InvariantsHoldAfterEveryPress) {
    constexpr int presses = 40'000;
    int wins = 0;
    int stones_placed = 0;
    ::testing::internal::CaptureStdout();
    for (int n = 0; n < presses; ++n) {
        fake.pointer = next_press();
        const int before = state.max_moves;
        click(board, centres);
        check_win(board);
        // Counts a press that spent part of the budget; one that leaves max_moves alone or raises
        // it is not counted.
        stones_placed += state.max_moves < before ? 1 : 0;

        ASSERT_GE(state.max_moves, 0) << "press " << n;
        ASSERT_EQ(state.images.find(BACKGROUND_KEY), &assets.BACKGROUND);
        // The lookup above does not tell where the background stands in the list; this pins it to
        // the first place.
        ASSERT_EQ(state.images[0].key, BACKGROUND_KEY);
        const Image* colour = state.images.find(COLOUR_BUTTON_KEY);
        ASSERT_EQ(colour, state.x_turn ? &assets.BlackButton : &assets.WhiteButton);
        ASSERT_EQ(state.images.find({125, 262.5}), &assets.Neutral);
        ASSERT_EQ(state.images.find({125, 325}), &assets.Remove);
        ASSERT_EQ(state.images.find({125, 450}), &assets.EndTurn);
        std::size_t cells_shown = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const auto top = board[i][j].peek();
                const Image* shown = state.images.find(centres[i][j]);
                const Image* expected = !top              ? nullptr
                                        : *top == "black" ? &assets.BLACK_STONE
                                        : *top == "white" ? &assets.WHITE_STONE
                                                          : &assets.RED_STONE;
                ASSERT_EQ(shown, expected) << "press " << n << ", cell " << i << "," << j;
                cells_shown += top ? 1 : 0;
            }
        }
        // Five fixed images plus one for each occupied cell: three occupied cells make 8. The
        // lookups above cannot see a leftover or doubled entry, but the total can.
        ASSERT_EQ(state.images.size(), 5 + cells_shown);
        ASSERT_EQ(state.run, !some_line_won(board)) << "press " << n;

        if (!state.run) {
            ++wins;
            // The won board has to be replaced along with the state, or the next pass would still
            // find its winning line.
            auto grid = new_game();
            board = std::move(grid.first);
        }
    }
    // Ends the capture, so that the summary printed at the end reaches the real console.
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("error"), std::string::npos);
    // The walk must actually reach the interesting states, or it proves little.
    EXPECT_GT(wins, 10);
    EXPECT_GT(stones_placed, presses / 10);
    std::cout << wins << " games won, " << stones_placed << " cell actions\n";
}

}  // namespace
}  // namespace quillane::testing
