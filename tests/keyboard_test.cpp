// Tests for playing with the keyboard (the focus ring, Enter and Space) and for the end screen's
// wait before a press or Enter ends it, on the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "layout_points.hpp"

namespace quillane::testing {
namespace {

using std::chrono::milliseconds;

// --- Moving the focus ---------------------------------------------------------------------------

struct FocusCase {
    const char* name;
    std::vector<Key> keys;  // after the ring is shown on the top-left cell
    int row;
    int column;
};

void PrintTo(const FocusCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<FocusCase> FOCUS_CASES = {
    {"RightStopsAtTheLastColumn", {Key::right, Key::right, Key::right, Key::right}, 0, 3},
    {"DownStopsAtTheLastRow", {Key::down, Key::down, Key::down, Key::down, Key::down}, 3, 0},
    {"UpAtTheTopStays", {Key::up}, 0, 0},
    {"LeftOfTheFirstColumnIsTheButtonBeside", {Key::down, Key::left}, 1, Focus::PANEL},
    {"LeftOfThePanelStays", {Key::left, Key::left}, 0, Focus::PANEL},
    {"RightOfThePanelIsTheFirstCell", {Key::down, Key::down, Key::left, Key::right}, 2, 0},
    {"OtherKeysDoNotMoveIt", {Key::right, Key::other, Key::enter, Key::space}, 0, 1},
};

class FocusMoves : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusMoves, FromTheTopLeftCell) {
    Focus f;
    f.shown = true;
    for (Key k : GetParam().keys) {
        move_focus(f, k);
    }
    EXPECT_EQ(f.row, GetParam().row);
    EXPECT_EQ(f.column, GetParam().column);
}

INSTANTIATE_TEST_SUITE_P(Keys, FocusMoves, ::testing::ValuesIn(FOCUS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Keys in play -------------------------------------------------------------------------------

// The ring's four sides around a rectangle, as the fake platform logs them.
std::vector<std::string> ring(int left, int top, int right, int bottom) {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "line 0,0,40 " + std::to_string(x1) + "," + std::to_string(y1) + " " +
               std::to_string(x2) + "," + std::to_string(y2) + " w5";
    };
    return {line(left, top, right, top), line(left, bottom, right, bottom),
            line(left, top, left, bottom), line(right, top, right, bottom)};
}

bool has_ring(const std::vector<std::string>& frame) {
    return std::any_of(frame.begin(), frame.end(),
                       [](const std::string& op) { return op.starts_with("line 0,0,40 "); });
}

// The frame ends with these operations.
bool ends_with(const std::vector<std::string>& frame, const std::vector<std::string>& tail) {
    return frame.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), frame.rbegin());
}

class Keyboard : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        fake.pointer = PANEL;  // the mouse rests where a press does nothing
    }
    // Plays the queued batches until the script runs out; yields the console.
    std::string run_play(Autoplayer* autoplayer = nullptr) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(play(autoplayer, fake.clock()), Outcome::closed);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Keyboard, NoRingUntilAKeyIsUsed) {
    fake.batches.push_back({{press_at(cell(0, 0))}, std::nullopt});
    fake.batches.push_back({{Event{EventKind::expose}}, std::nullopt});
    run_play();
    EXPECT_FALSE(has_ring(fake.log)) << "the pointer-only frames stay as they were";
}

TEST_F(Keyboard, TheFirstKeyShowsTheRingAndPressesNothing) {
    fake.batches.push_back({{key(Key::enter)}, std::nullopt});
    fake.batches.push_back({{Event{EventKind::expose}}, std::nullopt});
    run_play();
    EXPECT_EQ(state.images.size(), 5u) << "no stone placed";
    EXPECT_EQ(state.max_moves, 2);
    // Around the top-left cell, inside its grid lines, over everything else.
    EXPECT_TRUE(ends_with(fake.last_frame(), ring(254, 4, 370, 120)));
}

TEST_F(Keyboard, EnterAndSpacePressWhatTheRingSurroundsNotWhereThePointerIs) {
    fake.batches.push_back({{key(Key::right), key(Key::right), key(Key::enter)}, std::nullopt});
    fake.batches.push_back({{key(Key::down), key(Key::space)}, std::nullopt});
    const std::string console = run_play();
    EXPECT_EQ(console, "");
    EXPECT_EQ(state.images.find(cell(0, 1)), &assets.BLACK_STONE);
    EXPECT_EQ(state.images.find(cell(1, 1)), &assets.RED_STONE);
    EXPECT_EQ(state.max_moves, 0);
    EXPECT_FALSE(fake.held) << "the pointer is let go after each press";
    EXPECT_EQ(fake.pointer_position(), PANEL);
    EXPECT_TRUE(ends_with(fake.last_frame(), ring(378, 128, 494, 244)));
}

TEST_F(Keyboard, TheButtonsAreLeftOfTheBoardInTheirOrder) {
    // Shown on the top-left cell; left is the colour button, three down is End turn.
    fake.batches.push_back(
        {{key(Key::up), key(Key::left), key(Key::down), key(Key::down), key(Key::down)},
         std::nullopt});
    fake.batches.push_back({{key(Key::enter)}, std::nullopt});
    fake.batches.push_back({{key(Key::up), key(Key::up), key(Key::space)}, std::nullopt});
    const std::string console = run_play();
    EXPECT_EQ(console, "(25, 425, 200, 50)\nend turn\n(25, 237, 200, 50)\nneutral\n");
    EXPECT_FALSE(state.x_turn);
    EXPECT_EQ(state.mode, "neutral");
    EXPECT_EQ(state.max_moves, 3);
    // Three pixels outside the neutral button.
    EXPECT_TRUE(ends_with(fake.last_frame(), ring(22, 234, 228, 290)));
}

// An autoplayer whose turn it always is and who never presses.
class AlwaysItsTurn final : public Autoplayer {
public:
    bool has_turn() const override { return true; }
    int wait_ms() override { return WAIT_FOREVER; }
    std::optional<Position> press_due(const StackArray&, const CoordArray&) override {
        return std::nullopt;
    }
};

TEST_F(Keyboard, KeysPressNothingOnTheOtherPlayersTurnButStillMoveTheRing) {
    AlwaysItsTurn computer;
    fake.batches.push_back({{key(Key::down), key(Key::right), key(Key::enter)}, std::nullopt});
    fake.batches.push_back({{key(Key::space)}, std::nullopt});
    run_play(&computer);
    EXPECT_EQ(state.images.size(), 5u);
    EXPECT_EQ(state.max_moves, 2);
    EXPECT_TRUE(ends_with(fake.last_frame(), ring(378, 4, 494, 120)));
}

// --- Words for who plays by ear -----------------------------------------------------------------

TEST_F(Keyboard, TheRingSaysWhereItIsAndWhatIsThere) {
    fake.batches.push_back({{key(Key::down)}, std::nullopt});  // shows the ring on a1
    fake.batches.push_back({{key(Key::enter), key(Key::enter)}, std::nullopt});
    fake.batches.push_back({{key(Key::right), key(Key::left), key(Key::left)}, std::nullopt});
    fake.batches.push_back({{key(Key::down), key(Key::enter), key(Key::up)}, std::nullopt});
    fake.batches.push_back({{key(Key::down), key(Key::down), key(Key::down)}, std::nullopt});
    run_play();
    const std::vector<std::string> expected = {
        "a1: empty.",
        "b1: empty.",
        "a1: red on top, 2 stones.",
        "Black to move button: your own stone, then a red one.",
        "3 red stones button: three red stones instead.",
        "Black to move button: your own stone, then a red one; locked until End turn.",
        "3 red stones button: three red stones instead; locked until End turn.",
        "Remove 2 tops button: take the top stone off two cells instead; locked until End turn.",
        "End turn button: pass the move to the other player.",
    };
    EXPECT_EQ(fake.said, expected);
    // The moves themselves are told as a mouse's are, and nothing else is.
    EXPECT_EQ(fake.announcements.size(), 3u);
}

TEST_F(Keyboard, BReadsTheWholeBoardWithoutShowingTheRing) {
    fake.batches.push_back({{Event(Key::letter, 'b')}, std::nullopt});
    fake.batches.push_back({{press_at(cell(0, 0)), press_at(cell(0, 0))}, std::nullopt});
    fake.batches.push_back({{press_at(END), press_at(cell(3, 2))}, std::nullopt});
    fake.batches.push_back({{Event(Key::letter, 'x'), Event(Key::letter, 'b')}, std::nullopt});
    run_play();
    const std::vector<std::string> expected = {
        "Black to move, own stone next, 2 moves left. The board is empty.",
        "White to move, red stone next, 1 move left. Row 1: a1 red, 2 stones; b1 empty; c1 empty; "
        "d1 empty. Row 2: a2 empty; b2 empty; c2 empty; d2 empty. Row 3: a3 empty; b3 empty; c3 "
        "empty; d3 empty. Row 4: a4 empty; b4 empty; c4 white; d4 empty.",
    };
    EXPECT_EQ(fake.said, expected);
    EXPECT_FALSE(has_ring(fake.log));
}

TEST_F(Keyboard, PressesOnTheOtherPlayersTurnSaySo) {
    AlwaysItsTurn computer;
    fake.batches.push_back({{press_at(cell(1, 1))}, std::nullopt});
    fake.batches.push_back({{key(Key::down), key(Key::enter)}, std::nullopt});
    run_play(&computer);
    const std::vector<std::string> expected = {
        "Not your turn: Black is playing.",
        "a1: empty.",
        "Not your turn: Black is playing.",
    };
    EXPECT_EQ(fake.said, expected);
    EXPECT_TRUE(fake.announcements.empty());
}

// The page starts game after game: a ring left on End turn at the end of one must not pass the
// next one's first move at the next Enter.
TEST_F(Keyboard, ANewGameStartsTheRingOnTheBoard) {
    focus = Focus{true, 3, Focus::PANEL};
    fake.batches.push_back({{key(Key::enter)}, std::nullopt});
    const std::string console = run_play();
    EXPECT_EQ(console, "");
    EXPECT_TRUE(state.x_turn);
    EXPECT_EQ(state.images.find(cell(0, 0)), &assets.BLACK_STONE);
    EXPECT_TRUE(focus.shown);
}

// --- The end screen's wait ----------------------------------------------------------------------

struct EndScreenStep {
    milliseconds after;  // since the previous step; the first, since the end screen appeared
    Event event;
};

struct EndScreenCase {
    const char* name;
    std::vector<EndScreenStep> steps;
    Outcome outcome;
    std::size_t steps_used;  // how many steps were fetched before the game ended
};

void PrintTo(const EndScreenCase& c, std::ostream* out) {
    *out << c.name;
}

const Event PRESS = press_at({600, 300});

const std::vector<EndScreenCase> END_SCREEN_CASES = {
    {"PressesInTheFirstMomentsAreIgnored",
     {{milliseconds(0), PRESS},
      {milliseconds(100), PRESS},
      {milliseconds(399), PRESS},
      {milliseconds(1), PRESS}},
     Outcome::dismissed,
     4},
    {"EnterIsIgnoredLikeAPress",
     {{milliseconds(50), key(Key::enter)},
      {milliseconds(449), key(Key::enter)},
      {milliseconds(1), key(Key::enter)}},
     Outcome::dismissed,
     3},
    {"EveryOtherKeyIsIgnored",
     {{milliseconds(2000), key(Key::space)},
      {milliseconds(0), key(Key::left)},
      {milliseconds(0), key(Key::other)},
      {milliseconds(0), Event{EventKind::expose}}},
     Outcome::closed,
     4},
    {"ClosingNeedsNoWait", {{milliseconds(0), quit()}}, Outcome::closed, 1},
};

class EndScreenWait : public GameTest, public ::testing::WithParamInterface<EndScreenCase> {};

TEST_P(EndScreenWait, Steps) {
    // Black takes the top row, white ending each of its turns at once; everything at one moment.
    for (int column = 0; column < 4; ++column) {
        fake.batches.push_back({{press_at(cell(0, column))}, std::nullopt});
        if (column < 3) {
            fake.batches.push_back({{press_at(END), press_at(END)}, std::nullopt});
        }
    }
    for (const EndScreenStep& step : GetParam().steps) {
        fake.batches.push_back({{step.event}, std::nullopt, step.after});
    }
    ::testing::internal::CaptureStdout();
    const Outcome outcome = play(nullptr, fake.clock());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_EQ(outcome, GetParam().outcome);
    EXPECT_EQ(fake.batches.size(), GetParam().steps.size() - GetParam().steps_used)
        << "steps fetched before the game ended";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndScreenWait, ::testing::ValuesIn(END_SCREEN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillane::testing
