// Tests for How to play over the board: shown only when F1 asks, taking what is pressed while it
// is up, and laid out inside the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/help.hpp"
#include "game_fixture.hpp"
#include "layout_points.hpp"

namespace quillane::testing {
namespace {

class Help : public GameTest {
protected:
    // Plays the queued batches with the help over the board; yields the console.
    std::string run_play() {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(play(nullptr, fake.clock(), {&help}), Outcome::closed);
        return ::testing::internal::GetCapturedStdout();
    }
    HelpLayer help;
};

bool shows_help(const std::vector<std::string>& frame) {
    return std::any_of(frame.begin(), frame.end(), [](const std::string& op) {
        return op.starts_with("text ") && op.ends_with(" How to play");
    });
}

// Everything but F1 (mouse, the game's keys, letters, Esc) leaves the frames and the console as
// a game without help has them.
TEST_F(Help, UntilAskedTheGameIsExactlyTheGame) {
    const std::vector<FakePlatform::Batch> script = {
        {{press_at(cell(0, 0)), press_at(cell(1, 1))}, std::nullopt},
        {{key(Key::escape), Event(Key::letter, 'h'), key(Key::down), key(Key::enter)},
         std::nullopt},
        {{press_at(END), press_at(cell(2, 2))}, std::nullopt},
    };
    fake.batches.assign(script.begin(), script.end());
    const std::string with_help = run_play();
    const std::vector<std::string> log_with_help = fake.log;

    reset_module_state();
    FakePlatform plain;
    ASSERT_TRUE(startup(plain));
    plain.log.clear();
    plain.batches.assign(script.begin(), script.end());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, plain.clock()), Outcome::closed);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), with_help);
    EXPECT_EQ(plain.log, log_with_help);
    reset_module_state();
}

TEST_F(Help, F1ShowsItAndWhatIsPressedMeanwhileOnlyClosesIt) {
    fake.batches.push_back({{key(Key::help)}, std::nullopt});
    fake.batches.push_back({{Event{EventKind::expose}}, std::nullopt});
    fake.batches.push_back({{press_at(cell(0, 0))}, std::nullopt});  // closes it
    fake.batches.push_back({{key(Key::help), key(Key::down), key(Key::enter)}, std::nullopt});
    fake.batches.push_back({{key(Key::escape)}, std::nullopt});  // closes it
    fake.batches.push_back({{press_at(cell(0, 0))}, std::nullopt});
    const std::string console = run_play();
    EXPECT_EQ(console, "");
    // Only the last press reached the board.
    EXPECT_EQ(state.images.find(cell(0, 0)), &assets.BLACK_STONE);
    EXPECT_EQ(state.max_moves, 1);
    EXPECT_FALSE(focus.shown) << "keys under the help do not reach the ring";
    EXPECT_FALSE(help.shown());
    EXPECT_FALSE(shows_help(fake.last_frame()));
    // It was shown after F1, over the board: the frames of the first two batches.
    std::vector<std::vector<std::string>> frames(1);
    for (const std::string& op : fake.log) {
        if (op == "present") {
            frames.emplace_back();
        } else {
            frames.back().push_back(op);
        }
    }
    ASSERT_GE(frames.size(), 4u);
    EXPECT_FALSE(shows_help(frames[0]));
    EXPECT_TRUE(shows_help(frames[1]));
    EXPECT_TRUE(shows_help(frames[2]));
    EXPECT_FALSE(shows_help(frames[3]));
    EXPECT_TRUE(std::find(frames[1].begin(), frames[1].end(), "rect 30,22,8 0,0 750x500 a235") !=
                frames[1].end());
    // Its words are said as well, for who cannot see them.
    ASSERT_EQ(fake.said.size(), 2u);
    EXPECT_TRUE(fake.said[0].starts_with("How to play. Four tops of your colour"));
}

// Asked for at the start (--how-to-play), it covers the first frame; the first press only closes
// it, and the game then goes on as it would have.
TEST_F(Help, ShownAtTheStartWhenAskedFor) {
    HelpLayer at_start(true);
    fake.batches.push_back({{press_at(cell(0, 0))}, std::nullopt});  // closes it
    fake.batches.push_back({{press_at(cell(0, 0))}, std::nullopt});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, fake.clock(), {&at_start}), Outcome::closed);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::vector<std::string> first_frame;
    for (const std::string& op : fake.log) {
        if (op == "present") {
            break;
        }
        first_frame.push_back(op);
    }
    EXPECT_TRUE(shows_help(first_frame));
    EXPECT_FALSE(at_start.shown());
    EXPECT_EQ(state.images.find(cell(0, 0)), &assets.BLACK_STONE);
    EXPECT_EQ(state.max_moves, 1) << "only the second press reached the board";
}

// Every line inside the window, below the one before, at the platform's own measure.
TEST_F(Help, EveryLineFitsTheWindow) {
    fake.batches.push_back({{key(Key::help)}, std::nullopt});
    run_play();
    int lines = 0;
    int last_y = -1;
    for (const std::string& op : fake.last_frame()) {
        if (!op.starts_with("text ")) {
            continue;
        }
        int x = 0;
        int y = 0;
        int size = 0;
        ASSERT_EQ(std::sscanf(op.c_str(), "text %d,%d s%d", &x, &y, &size), 3) << op;
        const std::string words = op.substr(op.find(' ', op.find(" s") + 1) + 1);
        EXPECT_GT(y, last_y) << op;
        EXPECT_LE(y + size, WINDOW_HEIGHT) << op;
        EXPECT_LE(x + fake.text_width(words, size), WINDOW_WIDTH) << op;
        last_y = y;
        ++lines;
    }
    EXPECT_GT(lines, 10);
}

// The words a newcomer needs: each turn type, what the count of moves means, the surprises and an
// example.
TEST(HelpWords, NameEveryTurnTheCountAndTheSurprises) {
    std::string all;
    for (const std::string& paragraph : how_to_play()) {
        all += paragraph + "\n";
    }
    for (const char* needed :
         {"3 red stones", "Remove 2 tops", "End turn", "Moves left", "not required",
          "works after your own stone", "gives 2 more moves", "Example:", "F1"}) {
        EXPECT_NE(all.find(needed), std::string::npos) << needed;
    }
}

}  // namespace
}  // namespace quillane::testing
