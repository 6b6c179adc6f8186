// The computer opponent at the window, on the fake platform: the board handed to the engine, and
// whole turns played through play() as presses, paced and exclusive.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/rules.hpp"
#include "game/computer.hpp"
#include "game_fixture.hpp"

namespace quillane::testing {
namespace {

class Computer : public NewGameTest {
protected:
    // A clock the test moves by hand.
    std::chrono::steady_clock::time_point now{};
    ComputerPlayer::Clock clock = [this] { return now; };
};

TEST_F(Computer, SeesTheBoardAsTheGameHasIt) {
    board[0][0].push("black");
    board[0][0].push("red");
    for (int i = 0; i < 20; ++i) {
        board[3][3].push(i % 2 ? "white" : "black");
    }
    const engine::Board b = engine_board(board);
    EXPECT_EQ(b.top(0), engine::Stone::red);
    EXPECT_EQ(b.at(0, 1), engine::Stone::black);
    EXPECT_EQ(b.at(0, 2), engine::Stone::none);
    EXPECT_EQ(b.top(15), engine::Stone::white);
    EXPECT_EQ(b.at(15, 15), engine::Stone::black);
    for (int c = 1; c < 15; ++c) {
        EXPECT_EQ(b.top(c), engine::Stone::none);
    }
}

// Its turn: the first press a pace after the turn begins, then one a pace apart; in between, the
// loop waits just that long, and on the person's turn it waits for ever.
TEST_F(Computer, PacesItsPressesAndWaitsForeverOnThePersonsTurn) {
    ComputerPlayer computer(true, engine::Level::hard, 1, clock);
    EXPECT_TRUE(computer.has_turn());
    EXPECT_EQ(computer.wait_ms(), 400);
    now += std::chrono::milliseconds(150);
    EXPECT_EQ(computer.wait_ms(), 250);
    EXPECT_FALSE(computer.press_due(board, centres));
    now += std::chrono::milliseconds(250);
    const auto first = computer.press_due(board, centres);
    ASSERT_TRUE(first);
    EXPECT_EQ(computer.wait_ms(), 400);
    EXPECT_FALSE(computer.press_due(board, centres));
    state.x_turn = false;  // as if its End turn had been handled
    EXPECT_FALSE(computer.has_turn());
    EXPECT_EQ(computer.wait_ms(), WAIT_FOREVER);
    EXPECT_FALSE(computer.press_due(board, centres));
}

// Whole turns through play(): the computer (black) plays its turn as presses with the console
// lines a person's would print; the person's presses on the computer's turn change nothing; the
// person's turn is waited for without a timeout; and the board after each turn is the one the
// engine's exact rules give for the move it chose.
TEST_F(Computer, PlaysWholeTurnsThroughClick) {
    // What the computer will choose, from the engine's exact rules and the same seed: a seed with
    // which its second turn does not win (White's presses below do not cover what it threatens),
    // so that the game goes on to its End turn.
    constexpr std::uint64_t SEED = 2;
    engine::Random random(SEED);
    engine::Game expected;
    const engine::Move first =
        engine::choose_move(expected.board(), engine::Stone::black, engine::Level::hard, random);
    expected.play(first);
    ASSERT_EQ(expected.mover, engine::Stone::white);
    for (const engine::Press p :
         {engine::cell_press(5), engine::cell_press(10), engine::Press::end_turn}) {
        expected.press(p);
    }
    const engine::Move second =
        engine::choose_move(expected.board(), engine::Stone::black, engine::Level::hard, random);
    expected.play(second);
    ASSERT_EQ(expected.winner, engine::Stone::none) << "choose a seed whose second turn goes on";

    ComputerPlayer computer(true, engine::Level::hard, SEED, clock, std::chrono::milliseconds(0));
    // One press of the computer's per pass of the loop. On its first turn the person presses a
    // cell in every batch, which must change nothing.
    for (std::size_t i = 0; i < engine::presses(first).size(); ++i) {
        fake.batches.push_back({{press_at(centres[3][3])}, std::nullopt});
    }
    // The person (white): a stone and a red one, End turn; then the computer again, whose first
    // press (with no pace to wait) follows in the same pass.
    fake.batches.push_back(
        {{press_at(centres[1][1]), press_at(centres[2][2]), press_at({100, 450})}, std::nullopt});
    for (std::size_t i = 1; i < engine::presses(second).size(); ++i) {
        fake.batches.push_back({{}, std::nullopt});
    }
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(&computer), Outcome::closed);
    const std::string console = ::testing::internal::GetCapturedStdout();

    // play() keeps its board to itself: what it shows of each cell is what a player sees.
    for (int c = 0; c < engine::CELLS; ++c) {
        const engine::Stone top = expected.top(c);
        const Image* shown = state.images.find(centres[c / 4][c % 4]);
        const Image* want = top == engine::Stone::black   ? &assets.BLACK_STONE
                            : top == engine::Stone::white ? &assets.WHITE_STONE
                            : top == engine::Stone::red   ? &assets.RED_STONE
                                                          : nullptr;
        EXPECT_EQ(shown, want) << "cell " << c << " after " << engine::to_text(first) << " and "
                               << engine::to_text(second);
    }
    EXPECT_EQ(state.x_turn, expected.mover == engine::Stone::black);
    // Three End turns (computer, person, computer), each with its two lines.
    std::size_t ends = 0;
    for (std::size_t at = 0;
         (at = console.find("(25, 425, 200, 50)\nend turn\n", at)) != console.npos; ++at) {
        ++ends;
    }
    EXPECT_EQ(ends, 3u) << console;

    // Each of the computer's turns is told once, when it ends, as one summary; the person's
    // presses are told one by one, and those made on the computer's turn are answered.
    ASSERT_EQ(fake.announcements.size(), 5u);
    for (const std::size_t turn : {0u, 4u}) {
        EXPECT_TRUE(fake.announcements[turn].starts_with("Black played: ")) << turn;
        EXPECT_TRUE(fake.announcements[turn].ends_with(
            "ended the turn. White to move, own stone next, 2 moves left."))
            << fake.announcements[turn];
    }
    EXPECT_EQ(fake.announcements[3],
              "White ended the turn. Black to move, own stone next, 2 moves left.");
    EXPECT_EQ(fake.said, std::vector<std::string>(engine::presses(first).size(),
                                                  "Not your turn: Black is playing."));

    // Timed waits only on the computer's turns; the person's turn waited for ever.
    const auto forever = std::count(fake.timeouts.begin(), fake.timeouts.end(), WAIT_FOREVER);
    EXPECT_EQ(forever, 2) << "the person's turn, then the script's end";
    EXPECT_EQ(
        std::count(fake.timeouts.begin(), fake.timeouts.end(), 0),
        static_cast<long>(engine::presses(first).size() + engine::presses(second).size() - 1));
}

}  // namespace
}  // namespace quillane::testing
