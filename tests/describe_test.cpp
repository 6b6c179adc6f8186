// Tests for the words each press is announced with: what it did, then where the game stands.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "game/describe.hpp"
#include "game_fixture.hpp"

namespace quillane::testing {
namespace {

Position cell(int row, int column) {
    return {312.0 + 124 * column, 62.0 + 124 * row};
}
constexpr Position COLOUR{100, 200};
constexpr Position NEUTRAL{100, 260};
constexpr Position REMOVE{100, 320};
constexpr Position END{100, 450};
constexpr Position PANEL{100, 20};  // the panel, away from every button

class Describe : public NewGameTest {
protected:
    // Presses at each point in turn as the play loop does; the console is kept out of the way.
    void press(const std::vector<Position>& points) {
        ::testing::internal::CaptureStdout();
        for (Position p : points) {
            handle_press(press_at(p), board, centres);
        }
        console += ::testing::internal::GetCapturedStdout();
    }
    std::string console;
};

struct Case {
    const char* name;
    std::vector<Position> presses;
    std::string last;  // the words of the last press
};

// Without it GoogleTest prints a case's raw bytes, padding and pointers included, which tells a
// reader nothing and reads bytes nothing ever wrote.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const std::vector<Case> CASES = {
    {"OwnStone", {cell(1, 1)},
     "Black placed a stone on b2. Black to move, red stone next, 1 move left."},
    {"RedStone", {cell(1, 1), cell(2, 2)},
     "Black placed a red stone on c3. Black to move, no moves left: press End turn."},
    {"NoMovesLeft", {cell(1, 1), cell(2, 2), cell(0, 0)},
     "Nothing placed. Black to move, no moves left: press End turn."},
    {"EndTurn", {END},
     "Black ended the turn. White to move, own stone next, 2 moves left."},
    {"NeutralButton", {NEUTRAL},
     "Black chose three red stones. Black to move, red stone next, 3 moves left."},
    {"RemoveButton", {REMOVE},
     "Black chose to take two tops off. Black to move, taking tops off, 2 moves left."},
    {"ColourButtonAgainAfterOwnStone", {cell(0, 0), COLOUR},
     "Black chose own stone, then red. Black to move, own stone next, 2 moves left."},
    {"LockedButton", {REMOVE, NEUTRAL},
     "The turn's mode is already chosen. Black to move, taking tops off, 2 moves left."},
    {"Covering", {cell(0, 0), cell(1, 1), END, cell(0, 0)},
     "White placed a stone on a1, covering a black stone. White to move, red stone next, "
     "1 move left."},
    {"RedOnRedIsSeen", {NEUTRAL, cell(3, 3), cell(3, 3)},
     "Black placed a red stone on d4, covering a red stone. Black to move, red stone next, "
     "1 move left."},
    {"TakingUncovers", {cell(0, 0), cell(0, 0), END, END, REMOVE, cell(0, 0)},
     "Black took the top off a1 (red), uncovering black. Black to move, taking tops off, "
     "1 move left."},
    {"TakingEmpties", {cell(0, 0), cell(0, 0), END, END, REMOVE, cell(0, 0), cell(0, 0)},
     "Black took the top off a1 (black), leaving it empty. Black to move, no moves left: "
     "press End turn."},
    {"TakingFromNothing", {REMOVE, cell(3, 3)},
     "Nothing to take off there. Black to move, taking tops off, 2 moves left."},
    {"Nowhere", {PANEL},
     "That press hit no cell or button. Black to move, own stone next, 2 moves left."},
    {"WhiteMoves", {END, cell(3, 2), cell(0, 3)},
     "White placed a red stone on d1. White to move, no moves left: press End turn."},
    {"BlackWins",
     {cell(0, 0), cell(2, 0), END, END, cell(0, 1), cell(2, 1), END, END, cell(0, 2), cell(2, 2),
      END, END, cell(0, 3)},
     "Black placed a stone on d1. Black wins. [over]"},
};
// clang-format on

class DescribeTable : public Describe, public ::testing::WithParamInterface<Case> {};

TEST_P(DescribeTable, LastPress) {
    const Case& c = GetParam();
    press(c.presses);
    ASSERT_EQ(fake.announcements.size(), c.presses.size()) << "one announcement per press";
    EXPECT_EQ(fake.announcements.back(), c.last);
}

INSTANTIATE_TEST_SUITE_P(Words, DescribeTable, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Describe, ANewGameStartsWithBlack) {
    EXPECT_EQ(describe_new_game(), "Black to move, own stone next, 2 moves left.");
}

// The words come on top of the console, which stays as it always was.
TEST_F(Describe, TheConsoleIsUnchanged) {
    press({cell(0, 0), NEUTRAL, END});
    EXPECT_EQ(console, "(25, 237, 200, 50)\nneutral\n(25, 425, 200, 50)\nend turn\n");
}

// A press handled where it was made, though the pointer has moved on: the words name that place.
TEST_F(Describe, ThePressIsDescribedWhereItWasMade) {
    fake.pointer = END;
    ::testing::internal::CaptureStdout();
    handle_press(press_at(cell(3, 0)), board, centres);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake.announcements.back(),
              "Black placed a stone on a4. Black to move, red stone next, 1 move left.");
}

}  // namespace
}  // namespace quillane::testing
