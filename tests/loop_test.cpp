// Tests for drawing a frame, the play loop and the end screen, run on the fake platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "layout_points.hpp"

namespace quillane::testing {
namespace {

const std::vector<std::string> GRID = {
    "line 125,125,125 250,0 250,500 w3", "line 125,125,125 250,0 750,0 w3",
    "line 125,125,125 375,0 375,500 w3", "line 125,125,125 250,125 750,125 w3",
    "line 125,125,125 500,0 500,500 w3", "line 125,125,125 250,250 750,250 w3",
    "line 125,125,125 625,0 625,500 w3", "line 125,125,125 250,375 750,375 w3",
};

std::vector<std::string> empty_board_frame() {
    std::vector<std::string> frame = {"fill 255,220,110"};
    frame.insert(frame.end(), GRID.begin(), GRID.end());
    frame.insert(frame.end(), {
                                  "picture images/wood.jpg 250,0",
                                  "picture images/BlackButton.png 25,175",
                                  "picture images/RedButton.png 25,237",
                                  "picture images/Remove.png 25,300",
                                  "picture images/EndTurn.png 25,425",
                              });
    return frame;
}

using Render = NewGameTest;

TEST_F(Render, EmptyBoardFrame) {
    render();
    EXPECT_EQ(fake.log.back(), "present");
    EXPECT_EQ(fake.last_frame(), empty_board_frame());
}

TEST_F(Render, StonesAtCentreMinusHalfAndOverlayOnlyWhileSet) {
    state.images.put(centres[0][0], assets.BLACK_STONE);
    state.images.put(centres[3][3], assets.RED_STONE);
    state.images.put(centres[1][2], assets.WHITE_STONE);
    state.out_of_moves = true;
    render();
    auto frame = empty_board_frame();
    frame.insert(frame.end(), {
                                  "picture images/BlackGoStone.png 262,12",
                                  "picture images/RedGoStone.png 634,384",
                                  "picture images/WhiteGoStone.png 510,136",
                                  "picture images/OutOfMoves.png 313,63",
                              });
    EXPECT_EQ(fake.last_frame(), frame);

    state.out_of_moves = false;
    render();
    frame.pop_back();
    EXPECT_EQ(fake.last_frame(), frame);
}

using MainLoop = GameTest;

TEST_F(MainLoop, DrawsTheFirstFrameThenWaitsAndEndsOnClose) {
    fake.batches.push_back({{Event{EventKind::expose}}, std::nullopt});
    fake.batches.push_back({{quit()}, std::nullopt});
    EXPECT_EQ(main(), 0);
    EXPECT_TRUE(fake.shut);
    EXPECT_EQ(fake.waits, 2) << "every fetch must wait for events";
    // First frame before any event, one more after the expose batch, none after the close.
    EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "present"), 2);
    EXPECT_EQ(fake.log.back(), "shut down");
}

TEST_F(MainLoop, CloseEndsAtOnceEvenWithPressesQueuedBehindIt) {
    // The pointer sits on the top-left cell: a press there would place a black stone.
    fake.batches.push_back({{quit(), press(), press()}, cell(0, 0)});
    EXPECT_EQ(main(), 0);
    EXPECT_EQ(state.max_moves, 2);
    EXPECT_EQ(state.images.size(), 5u);
}

TEST_F(MainLoop, EveryPressInABatchIsHandledAndOtherEventsIgnored) {
    ::testing::internal::CaptureStdout();
    fake.batches.push_back(
        {{Event{EventKind::other}, press(), Event{EventKind::other}, press()}, Position{25, 425}});
    EXPECT_EQ(main(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "(25, 425, 200, 50)\nend turn\n(25, 425, 200, 50)\nend turn\n");
    EXPECT_TRUE(state.x_turn) << "two end turns hand the move back to black";
}

TEST_F(MainLoop, EachPressIsHandledWhereItWasMadeNotWhereThePointerWentSince) {
    // End turn, then at once a press on the top-left cell; by the time the batch is handled the
    // pointer rests in the empty panel. The stone is white's, on the cell that was pressed.
    fake.batches.push_back({{press_at(END), press_at(cell(0, 0)), press_at(cell(1, 1))}, PANEL});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(main(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "(25, 425, 200, 50)\nend turn\n");
    EXPECT_FALSE(state.x_turn);
    EXPECT_EQ(state.images.find(cell(0, 0)), &assets.WHITE_STONE);
    EXPECT_EQ(state.images.find(cell(1, 1)), &assets.RED_STONE);
    EXPECT_EQ(state.max_moves, 0);
    EXPECT_FALSE(fake.held) << "the pointer is let go once the batch is handled";
    EXPECT_EQ(fake.pointer_position(), (PANEL));
}

TEST_F(MainLoop, PlayWaitsForeverAndSaysHowTheGameEnded) {
    fake.batches.push_back({{quit()}, std::nullopt});
    EXPECT_EQ(play(), Outcome::closed);
    EXPECT_FALSE(fake.shut) << "play leaves the platform up; main shuts it down";

    // Black passes nothing: the top row in four turns, white ending each of its turns at once.
    fake.batches.clear();
    for (int column = 0; column < 4; ++column) {
        fake.batches.push_back(
            {{press_at(cell(0, column)), press_at(END), press_at(END)}, std::nullopt});
    }
    fake.batches.push_back({{press_at({600, 300})}, std::nullopt, END_SCREEN_WAIT});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, fake.clock()), Outcome::dismissed);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_TRUE(fake.batches.empty());
    EXPECT_EQ(std::count(fake.timeouts.begin(), fake.timeouts.end(), WAIT_FOREVER),
              static_cast<long>(fake.timeouts.size()))
        << "nothing is ever polled";
}

TEST_F(MainLoop, WinShowsThePictureOverTheLastFrameUntilAPress) {
    // Black on the top row, one press per batch: cells (0,0)..(0,3) with end turns between.
    const Position cells[] = {cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3)};
    const Position end_turn = END, empty_panel = PANEL;
    for (int k = 0; k < 4; ++k) {
        fake.batches.push_back({{press()}, cells[k]});
        if (k < 3) {
            fake.batches.push_back({{press()}, end_turn});  // white passes
            fake.batches.push_back({{press()}, end_turn});
        }
    }
    // The end screen ignores what is not a press, then a press ends it once it has been seen.
    fake.batches.push_back({{Event{EventKind::other}, Event{EventKind::expose}}, empty_panel});
    fake.batches.push_back({{press()}, empty_panel, END_SCREEN_WAIT});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(main(nullptr, fake.clock()), 0);
    ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(state.run);
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_TRUE(fake.batches.empty()) << "the final press must have been consumed";
    // After the winning press: one play frame, then the end screen, once at entry and once per
    // batch. Each end-screen frame is the last frame of play with the picture on top, drawn
    // afresh so the translucent picture never piles up on itself.
    auto frame_of_play = empty_board_frame();
    frame_of_play.insert(
        frame_of_play.end(),
        {"picture images/BlackGoStone.png 262,12", "picture images/BlackGoStone.png 386,12",
         "picture images/BlackGoStone.png 510,12", "picture images/BlackGoStone.png 634,12"});
    std::vector<std::string> expected_tail;
    for (int frame = 0; frame < 3; ++frame) {
        expected_tail.insert(expected_tail.end(), frame_of_play.begin(), frame_of_play.end());
        if (frame > 0) {
            expected_tail.push_back("picture images/BlackWins.png 313,63");
        }
        expected_tail.push_back("present");
    }
    expected_tail.push_back("shut down");
    ASSERT_GE(fake.log.size(), expected_tail.size());
    EXPECT_EQ(std::vector<std::string>(fake.log.end() - expected_tail.size(), fake.log.end()),
              expected_tail);
}

TEST_F(MainLoop, PressesAfterTheWinningOneInTheSameBatchAreStillHandled) {
    // Black completes row 0 at (0,3); the second press of the batch, at the same spot, puts a
    // red stone over it. Play still ends, with the picture of the line that was won.
    const Position row0[] = {cell(0, 0), cell(0, 1), cell(0, 2)};
    for (const Position p : row0) {
        fake.batches.push_back({{press()}, p});
        fake.batches.push_back({{press(), press()}, END});
    }
    fake.batches.push_back({{press(), press()}, cell(0, 3)});
    fake.batches.push_back({{press()}, cell(0, 3)});  // ends the end screen
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(main(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(state.run);
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_EQ(state.max_moves, 0) << "both presses of the batch were handled";
    const auto red_drawn =
        std::find(fake.log.begin(), fake.log.end(), "picture images/RedGoStone.png 634,12");
    EXPECT_NE(red_drawn, fake.log.end()) << "one more frame of play shows the red stone on top";
    EXPECT_NE(std::find(red_drawn, fake.log.end(), "picture images/BlackWins.png 313,63"),
              fake.log.end());
}

TEST_F(MainLoop, ClosingTheEndScreenEndsTheProgram) {
    // Black fills column 0, white passing each time (two end-turn presses in one batch).
    const Position column0[] = {cell(0, 0), cell(1, 0), cell(2, 0), cell(3, 0)};
    for (int k = 0; k < 4; ++k) {
        fake.batches.push_back({{press()}, column0[k]});
        if (k < 3) {
            fake.batches.push_back({{press(), press()}, END});
        }
    }
    fake.batches.push_back({{quit()}, std::nullopt});
    fake.batches.push_back({{press()}, std::nullopt});  // never reached
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(main(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_EQ(fake.batches.size(), 1u);
    EXPECT_TRUE(fake.shut);
}

// A layer that takes letters and the presses in a strip of the panel above the buttons, and says
// what it saw.
class RecordingLayer final : public Layer {
public:
    std::vector<std::string> seen;
    bool take(const Event& event) override {
        if (event.kind == EventKind::key && event.key == Key::letter) {
            seen.push_back(std::string("letter ") + event.letter);
            return true;
        }
        if (event.kind == EventKind::mouse_press && event.at && event.at->x < 250 &&
            event.at->y >= 100 && event.at->y < 150) {
            seen.push_back("press in the panel's top");
            return true;
        }
        return false;
    }
    void draw() override { platform->draw_text("layer", 10, 10, 12, Color{}); }
    void after_press() override { seen.push_back("after press"); }
};

using LayerTest = GameTest;

TEST_F(LayerTest, DrawOverEveryFrameOfPlayAndTheEndScreen) {
    RecordingLayer layer;
    for (int column = 0; column < 4; ++column) {
        fake.batches.push_back(
            {{press_at(cell(0, column)), press_at(END), press_at(END)}, std::nullopt});
    }
    fake.batches.push_back({{press_at(PANEL)}, std::nullopt, END_SCREEN_WAIT});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, fake.clock(), {&layer}), Outcome::dismissed);
    ::testing::internal::GetCapturedStdout();
    // Every frame ends with the layer, drawn last: over the board and over the winner's picture.
    int frames = 0;
    for (std::size_t i = 0; i < fake.log.size(); ++i) {
        if (fake.log[i] == "present") {
            ++frames;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(fake.log[i - 1], "text 10,10 s12 layer") << "frame " << frames;
        }
    }
    EXPECT_EQ(frames, 6) << "the first frame, four of play, one end screen";
    const auto picture =
        std::find(fake.log.begin(), fake.log.end(), "picture images/BlackWins.png 313,63");
    ASSERT_NE(picture, fake.log.end());
    EXPECT_EQ(*(picture + 1), "text 10,10 s12 layer");
    // Told of each of the 12 presses the rules handled.
    EXPECT_EQ(std::count(layer.seen.begin(), layer.seen.end(), "after press"), 12);
}

TEST_F(LayerTest, WhatALayerTakesNeverReachesTheGame) {
    RecordingLayer layer;
    // A letter, a press the layer takes (in the panel's top, where the game would do nothing
    // anyway but write nothing), then a cell: only the cell is the game's.
    fake.batches.push_back(
        {{Event(Key::letter, 'h'), press_at({100, 120}), press_at(cell(1, 1))}, std::nullopt});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(nullptr, fake.clock(), {&layer}), Outcome::closed);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(layer.seen,
              (std::vector<std::string>{"letter h", "press in the panel's top", "after press"}));
    EXPECT_EQ(state.images.find(cell(1, 1)), &assets.BLACK_STONE);
    EXPECT_FALSE(focus.shown) << "a key the layer took shows no ring";
}

TEST_F(LayerTest, TheTopLayerIsAskedFirstAndTheEnterItLeavesPressesTheBoard) {
    RecordingLayer below;
    RecordingLayer above;
    fake.batches.push_back(
        {{Event(Key::letter, 'x'), key(Key::enter), key(Key::enter)}, std::nullopt});
    EXPECT_EQ(play(nullptr, fake.clock(), {&below, &above}), Outcome::closed);
    EXPECT_EQ(above.seen.front(), "letter x");
    EXPECT_EQ(std::count(below.seen.begin(), below.seen.end(), "letter x"), 0);
    // The first Enter shows the ring, the second presses the cell it surrounds: a press the rules
    // handled, told to both layers.
    EXPECT_TRUE(focus.shown);
    EXPECT_EQ(std::count(above.seen.begin(), above.seen.end(), "after press"), 1);
    EXPECT_EQ(std::count(below.seen.begin(), below.seen.end(), "after press"), 1);
}

// Without layers, a letter or Escape is no key of the game's: no ring, nothing pressed, the frame
// as it always was.
TEST_F(MainLoop, LettersAndEscapeAloneDoNothing) {
    fake.batches.push_back(
        {{Event(Key::letter, 'h'), key(Key::escape), Event(Key::letter, '1')}, std::nullopt});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(), Outcome::closed);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(focus.shown);
    EXPECT_EQ(fake.last_frame(), empty_board_frame());
}

}  // namespace
}  // namespace quillane::testing
