// Hints at the window, on the fake platform: H shows the threat and a turn that stops it without
// pressing anything, the next press takes it away, there is none on the computer's turn, and a
// game in which no hint is asked for draws exactly what it always drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "game/hint.hpp"
#include "game_fixture.hpp"
#include "layout_points.hpp"

namespace quillane::testing {
namespace {

const Event H(Key::letter, 'h');

// Black's two stones in the top row (the colour button between them), then End turn: White is to
// move and Black could win on row 1.
std::vector<Event> black_threatens_row_1() {
    return {press_at(cell(0, 0)), press_at(COLOUR), press_at(cell(0, 1)), press_at(END)};
}

int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The four strokes of a ring around the rectangle from (left, top).
std::vector<std::string> ring(int left, int top, int width, int height) {
    const std::string c = "line 30,140,60 ";
    const auto at = [](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    const int right = left + width;
    const int bottom = top + height;
    return {c + at(left, top) + " " + at(right, top) + " w4",
            c + at(left, bottom) + " " + at(right, bottom) + " w4",
            c + at(left, top) + " " + at(left, bottom) + " w4",
            c + at(right, top) + " " + at(right, bottom) + " w4"};
}

using HintTest = GameTest;

TEST_F(HintTest, HShowsTheThreatAndATurnThatStopsItWithoutPressing) {
    std::ostringstream out;
    HintLayer hints(nullptr, out);
    fake.batches.push_back({black_threatens_row_1(), std::nullopt});
    fake.batches.push_back({{H}, std::nullopt});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, fake.clock(), {&hints}), Outcome::closed);
    const std::string console = ::testing::internal::GetCapturedStdout();

    const std::string words =
        "Black can win next turn on row 1. To stop it: put a white stone on a1, then press End "
        "turn.";
    EXPECT_EQ(out.str(), "hint: " + words + "\n");
    ASSERT_FALSE(fake.announcements.empty());
    EXPECT_EQ(fake.announcements.back(), words);
    ASSERT_TRUE(hints.words());
    EXPECT_EQ(*hints.words(), words);
    // Nothing was pressed: the console holds the four presses' lines only, and the board shows
    // Black's two stones, White to move.
    EXPECT_EQ(console, "(25, 175, 200, 50)\nboth\n(25, 425, 200, 50)\nend turn\n");
    EXPECT_EQ(state.images.find(cell(0, 0)), &assets.BLACK_STONE);
    EXPECT_EQ(state.images.find(cell(0, 1)), &assets.BLACK_STONE);
    EXPECT_FALSE(state.x_turn);
    EXPECT_EQ(state.max_moves, 2);

    // The last frame: a stroke through row 1 from a1's centre to d1's, rings numbered 1 around a1
    // and 2 around End turn, and the words in a panel above the buttons.
    const auto frame = fake.last_frame();
    EXPECT_EQ(count(frame, "line 200,30,30 312,62 684,62 w5"), 1);
    for (const std::string& stroke : ring(312 - 52, 62 - 52, 104, 104)) {
        EXPECT_EQ(count(frame, stroke), 1) << stroke;
    }
    for (const std::string& stroke : ring(25 - 6, 425 - 6, 200 + 12, 50 + 12)) {
        EXPECT_EQ(count(frame, stroke), 1) << stroke;
    }
    EXPECT_EQ(count(frame, "text 264,12 s14 1"), 1);
    EXPECT_EQ(count(frame, "text 23,421 s14 2"), 1);
    const auto panel = std::find_if(frame.begin(), frame.end(), [](const std::string& line) {
        return line.rfind("rect 40,30,10 6,6 238x", 0) == 0;
    });
    ASSERT_NE(panel, frame.end());
    std::string said;
    for (auto it = panel + 1; it != frame.end() && it->rfind("text ", 0) == 0; ++it) {
        said += (said.empty() ? "" : " ") + it->substr(it->find(" s13 ") + 5);
    }
    EXPECT_EQ(said, words);
}

// The next press of the game's takes the hint away, whoever makes it; H again and Escape hide it;
// the hint follows the turn as far as it has gone.
TEST_F(HintTest, GoesAtTheNextPressAndFollowsTheTurn) {
    std::ostringstream out;
    HintLayer hints(nullptr, out);
    fake.batches.push_back({black_threatens_row_1(), std::nullopt});
    fake.batches.push_back({{H}, std::nullopt});
    fake.batches.push_back({{press_at(cell(3, 3))}, std::nullopt});  // White's own stone on d4
    fake.batches.push_back({{H}, std::nullopt});
    fake.batches.push_back({{H}, std::nullopt});
    fake.batches.push_back({{H, Event(Key::escape)}, std::nullopt});
    ::testing::internal::CaptureStdout();
    play(nullptr, fake.clock(), {&hints});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.str(),
              "hint: Black can win next turn on row 1. To stop it: put a white stone on a1, then "
              "press End turn.\n"
              "hint: Black can win next turn on row 1. To stop it: put a red stone on a1, then "
              "press End turn.\n"
              "hint: Black can win next turn on row 1. To stop it: put a red stone on a1, then "
              "press End turn.\n");
    EXPECT_FALSE(hints.words()) << "H then Escape";
    // Frames: the first, the four presses' batch, the hint, the press (hint gone), the hint, H
    // again (gone), H and Escape (gone).
    std::vector<std::vector<std::string>> frames(1);
    for (const std::string& line : fake.log) {
        if (line == "present") {
            frames.emplace_back();
        } else {
            frames.back().push_back(line);
        }
    }
    frames.pop_back();
    ASSERT_EQ(frames.size(), 7u);
    const auto hinted = [](const std::vector<std::string>& frame) {
        return std::any_of(frame.begin(), frame.end(), [](const std::string& line) {
            return line.rfind("line 30,140,60 ", 0) == 0;
        });
    };
    const bool expected[] = {false, false, true, false, true, false, false};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(hinted(frames[i]), expected[i]) << "frame " << i;
    }
    // Without the hint, a frame is what it was before the hint was asked for.
    EXPECT_EQ(frames[5], frames[3]);
}

// A game in which H is never pressed draws and prints exactly what it does without hints, and a
// letter the hint does not know reaches no one.
TEST_F(HintTest, AGameWithoutHintsDrawsAsAlways) {
    const std::vector<Event> presses = {press_at(cell(1, 1)), Event(Key::letter, 'x'),
                                        press_at(cell(2, 2)), press_at(END),
                                        key(Key::down),       key(Key::enter)};
    fake.batches.push_back({presses, std::nullopt});
    ::testing::internal::CaptureStdout();
    play(nullptr, fake.clock());
    const std::string plain_console = ::testing::internal::GetCapturedStdout();
    const auto plain_log = fake.log;

    reset_module_state();
    FakePlatform again;
    ASSERT_TRUE(startup(again));
    again.log.clear();
    again.batches.push_back({presses, std::nullopt});
    std::ostringstream out;
    HintLayer hints(nullptr, out);
    ::testing::internal::CaptureStdout();
    play(nullptr, again.clock(), {&hints});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), plain_console);
    EXPECT_EQ(again.log, plain_log);
    EXPECT_EQ(out.str(), "");
}

// The computer's turn gets no hint, nor does the end screen; the key is the hint's all the same.
TEST_F(HintTest, NoHintOnTheComputersTurnOrAfterTheGame) {
    class Thinking final : public Autoplayer {
    public:
        bool mine = true;
        bool has_turn() const override { return mine; }
        int wait_ms() override { return WAIT_FOREVER; }
        std::optional<Position> press_due(const StackArray&, const CoordArray&) override {
            return std::nullopt;
        }
    } computer;
    std::ostringstream out;
    HintLayer hints(&computer, out);
    fake.batches.push_back({{H}, std::nullopt});
    ::testing::internal::CaptureStdout();
    play(&computer, fake.clock(), {&hints});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(hints.words());
    EXPECT_TRUE(fake.announcements.empty());

    // Black wins on row 1, White passing; then H on the end screen.
    reset_module_state();
    FakePlatform ended;
    ASSERT_TRUE(startup(ended));
    std::vector<Event> game;
    for (int column = 0; column < 4; ++column) {
        game.push_back(press_at(cell(0, column)));
        game.push_back(press_at(END));
        game.push_back(press_at(END));
    }
    ended.batches.push_back({game, std::nullopt});
    ended.batches.push_back({{H}, std::nullopt});
    HintLayer after(nullptr, out);
    ::testing::internal::CaptureStdout();
    play(nullptr, ended.clock(), {&after});
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(state.run);
    EXPECT_EQ(out.str(), "");
}

TEST(EngineTurn, TheGamesTurnAsTheEngineSeesIt) {
    const struct {
        const char* mode;
        int moves;
        bool locked;
        engine::TurnState turn;
    } cases[] = {
        {"both", 2, false, {engine::Mode::both, 2, false}},
        {"neutral", 1, false, {engine::Mode::neutral, 1, false}},
        {"neutral", 3, true, {engine::Mode::neutral, 3, true}},
        {"remove", 0, true, {engine::Mode::remove, 0, true}},
        {"both", 2, true, {engine::Mode::both, 2, true}},
    };
    for (const auto& c : cases) {
        GameState s;
        s.mode = c.mode;
        s.max_moves = c.moves;
        s.buttons_locked = c.locked;
        EXPECT_EQ(engine_turn(s), c.turn) << c.mode << " " << c.moves;
    }
}

}  // namespace
}  // namespace quillane::testing
