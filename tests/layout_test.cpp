// Tests for start-up, the board, the button table and the scene.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game_fixture.hpp"

namespace quillane::testing {
namespace {

// The cell radius is a whole number: four cells across the 500-pixel board are 125 wide, and half
// of that, 62.5, is held as 62. The centres checked further down are built on the truncated value,
// so a change here moves every cell.
TEST(Geometry, DerivedSizes) {
    EXPECT_EQ(dis_to_cen, 62);
    EXPECT_DOUBLE_EQ(GUI_WIDTH, 250.0);
    // The middle of the board, not of the window: the board spans x from 250 to 750, so its middle
    // is 500.
    EXPECT_DOUBLE_EQ(center_x, 500.0);
    EXPECT_DOUBLE_EQ(center_y, 250.0);
    EXPECT_EQ(WINDOW_WIDTH, 750);
    EXPECT_EQ(WINDOW_HEIGHT, 500);
}

// Presses named as the rules would take them, one mapping both ways.
TEST(Presses, NamedAsTheRulesWouldTakeThemAndPlacedWhereTheyNameThemAgain) {
    const CoordArray centres = init_grid().second;
    // Cells are numbered along the rows, row * 4 + column: 5 is (1, 1), 10 is (2, 2) and the 14
    // below is (3, 2).
    constexpr engine::Press A1 = engine::cell_press(0);
    constexpr engine::Press B2 = engine::cell_press(5);
    constexpr engine::Press C3 = engine::cell_press(10);
    // max_moves decides what a point on no cell or button means: nullopt while moves remain,
    // elsewhere once they are used up. The edge cases sit around cell (1, 1), centred at x 436:
    // 436 + 62 = 498 is also 62 short of the next centre, 560, so that point belongs to neither
    // cell.
    const struct {
        Position at;
        int max_moves;
        std::optional<engine::Press> want;
    } cases[] = {
        {{125, 200}, 2, engine::Press::colour},
        {{30, 240}, 2, engine::Press::neutral},
        {{220, 345}, 2, engine::Press::remove},
        {{125, 450}, 2, engine::Press::end_turn},
        {centres[0][0], 2, A1},
        {centres[3][2], 2, engine::cell_press(14)},
        {{centres[1][1].x + 61, centres[1][1].y}, 2, B2},  // just inside the cell's circle
        {{centres[1][1].x + 62, centres[1][1].y}, 2, std::nullopt},  // outside it: nothing
        {{centres[1][1].x + 62, centres[1][1].y}, 0, engine::Press::elsewhere},
        {{125, 20}, 2, std::nullopt},  // the panel above the buttons
        {{125, 20}, 0, engine::Press::elsewhere},
        {centres[2][2], 0, C3},  // a cell, even out of moves: the rules show the notice
    };
    for (const auto& c : cases) {
        EXPECT_EQ(press_at(c.at, c.max_moves), c.want) << c.at.x << "," << c.at.y;
        // Every named press is one the record replays at a position naming it again.
        if (c.want && *c.want != engine::Press::elsewhere) {
            // The round trip must give back the same name, not the same point: (30, 240) lies near
            // a corner of the neutral button, and any position inside that button would do.
            EXPECT_EQ(press_at(press_position(*c.want, centres), c.max_moves), c.want);
        }
    }
}

TEST(Scene, KeepsInsertionOrderAndReplacesInPlace) {
    // The images are named variables because the scene keeps their addresses, as the check against
    // &c shows; they have to outlive it.
    const Image a{1, 1, "a", nullptr}, b{1, 1, "b", nullptr}, c{1, 1, "c", nullptr};
    Scene scene;
    scene.put({1, 1}, a);
    scene.put({2, 2}, b);
    scene.put({3, 3}, c);
    scene.put({1, 1}, c);  // replaces, keeps first place
    ASSERT_EQ(scene.size(), 3u);
    EXPECT_EQ(scene[0].image, &c);
    EXPECT_EQ(scene[0].key, (Position{1, 1}));

    EXPECT_TRUE(scene.remove({2, 2}));
    EXPECT_FALSE(scene.remove({2, 2}));
    EXPECT_EQ(scene.find({2, 2}), nullptr);
    // Unlike a replacement, removing and putting again loses the old place, so the order is now
    // (1,1), (3,3), (2,2).
    scene.put({2, 2}, b);  // added again: now last
    ASSERT_EQ(scene.size(), 3u);
    EXPECT_EQ(scene[2].key, (Position{2, 2}));
    EXPECT_EQ(scene.find({262.5, 1}), nullptr) << "keys match exactly";
}

TEST(InitGrid, SixteenDistinctEmptyStacksAndTheirCentres) {
    auto [stacks, centres] = init_grid();
    // Neighbouring centres are 124 apart, twice the radius of 62, and start at 250 + 62 = 312
    // across and 62 down. They therefore drift slightly from the drawn grid lines, which are 125
    // apart.
    const double xs[] = {312, 436, 560, 684};
    const double ys[] = {62, 186, 310, 434};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_TRUE(stacks[i][j].is_empty());
            // The column picks x and the row picks y, so swapped indices would fail here.
            EXPECT_EQ(centres[i][j], (Position{xs[j], ys[i]})) << "cell " << i << "," << j;
        }
    }
    stacks[1][2].push("black");
    int filled = 0;
    for (auto& row : stacks) {
        for (auto& s : row) {
            filled += s.is_empty() ? 0 : 1;
        }
    }
    EXPECT_EQ(filled, 1) << "cells must not share a stack";
}

using Startup = GameTest;

TEST_F(Startup, LoadsAndScalesTheTwelvePicturesInOrder) {
    FakePlatform fresh;
    fresh.file_sizes["images/wood.jpg"] = {500, 500};
    // The pictures live in a shared global; clearing it makes the checks below depend on this
    // start-up alone.
    assets = Assets{};
    ASSERT_TRUE(startup(fresh));
    std::vector<std::string> expected = {"initialise", "window 750x500 Quillane"};
    // Runs parallel to IMAGE_FILES and is indexed by the same k, so a picture added or moved there
    // needs its size here.
    const char* sizes[] = {"100x100", "100x100", "100x100", "200x50",  "200x50",  "200x50",
                           "200x50",  "200x50",  "500x500", "375x375", "375x375", "375x375"};
    for (std::size_t k = 0; k < IMAGE_FILES.size(); ++k) {
        expected.push_back(std::string("load ") + IMAGE_FILES[k].path);
        expected.push_back(std::string("scale ") + IMAGE_FILES[k].path + " " + sizes[k]);
    }
    // Comparing the whole log also fails on an extra call, or if loading and scaling stop
    // alternating picture by picture.
    EXPECT_EQ(fresh.log, expected);
    EXPECT_EQ(assets.BLACK_STONE.name, "images/BlackGoStone.png");
    EXPECT_EQ(assets.OUTOFMOVES.width, 375);
    EXPECT_EQ(assets.Neutral.name, "images/RedButton.png");
    EXPECT_FALSE(fresh.shut);
}

TEST_F(Startup, StopsAtTheFirstPictureThatFailsToLoad) {
    struct Case {
        std::string broken;
        // Counts the failing load too, so it equals the picture's place in the loading order.
        std::size_t loads_tried;
    };
    for (const Case& c : {Case{"images/BlackGoStone.png", 1}, Case{"images/wood.jpg", 9},
                          Case{"images/OutOfMoves.png", 12}}) {
        FakePlatform fresh;
        fresh.broken_files[c.broken] = "Unsupported image format";
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(startup(fresh));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "quillane: cannot load " + c.broken + ": Unsupported image format\n");
        std::size_t loads = 0;
        for (const auto& line : fresh.log) {
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            loads += line.rfind("load ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(loads, c.loads_tried) << c.broken << ": no later picture may be loaded";
        EXPECT_TRUE(fresh.shut);
        // Even a failed start-up has to shut the platform down, and as its last act.
        EXPECT_EQ(fresh.log.back(), "shut down");
    }
}

using NewGame = NewGameTest;

TEST_F(NewGame, SceneStartsWithBackgroundThenTheFourButtons) {
    // Keys are picture centres, and frames are drawn in scene order, so the background has to come
    // first or it would cover what precedes it.
    const std::vector<std::pair<Position, const Image*>> expected = {
        {{500, 250}, &assets.BACKGROUND}, {{125, 200}, &assets.BlackButton},
        {{125, 262.5}, &assets.Neutral},  {{125, 325}, &assets.Remove},
        {{125, 450}, &assets.EndTurn},
    };
    ASSERT_EQ(state.images.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(state.images[k].key, expected[k].first) << "entry " << k;
        EXPECT_EQ(state.images[k].image, expected[k].second) << "entry " << k;
    }
}

TEST_F(NewGame, ButtonTableAndTopEdges) {
    EXPECT_EQ(state.BlackButtonY, 175);
    EXPECT_EQ(state.NeutralY, 237);  // 237.5 truncated, not rounded
    EXPECT_EQ(state.RemoveY, 300);
    EXPECT_EQ(state.EndTurnY, 425);
    // The order is that of the button indices 0 to 3 in layout_points.hpp. Each edge is the centre
    // less half the size: 125 - 100 = 25 across, 200 - 25 = 175 down for the first.
    EXPECT_EQ(state.buttons,
              (std::vector<Rect>{
                  {25, 175, 200, 50}, {25, 237, 200, 50}, {25, 300, 200, 50}, {25, 425, 200, 50}}));
}

TEST_F(NewGame, InitialTurnState) {
    EXPECT_TRUE(state.run);
    EXPECT_TRUE(state.x_turn);
    EXPECT_EQ(state.mode, "both");
    // Counts the moves left in the turn, so it falls to 0 once both are made.
    EXPECT_EQ(state.max_moves, 2);
    EXPECT_FALSE(state.out_of_moves);
    EXPECT_FALSE(state.buttons_locked);
    EXPECT_EQ(state.winImage, nullptr);
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: x runs from 25
// to just under 225, y from 175 to just under 225. Two rectangles that touch thus share no point.
TEST(RectContains, EdgesFollowHalfOpenIntervals) {
    const Rect r{25, 175, 200, 50};
    EXPECT_TRUE(r.contains({25, 175}));
    EXPECT_TRUE(r.contains({224, 224}));
    EXPECT_FALSE(r.contains({225, 200}));
    EXPECT_FALSE(r.contains({100, 225}));
    EXPECT_FALSE(r.contains({24, 200}));
}

}  // namespace
}  // namespace quillane::testing
