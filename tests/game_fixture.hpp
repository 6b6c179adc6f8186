// Shared set-up for tests of the game: a fake platform that has been through start-up.
#pragma once

#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "game/layout.hpp"
#include "game/loop.hpp"
#include "game/pictures.hpp"
#include "game/rules.hpp"
#include "game/startup.hpp"
#include "game/state.hpp"

namespace quillane::testing {

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_module_state();
        ASSERT_TRUE(startup(fake));
        fake.log.clear();
    }
    void TearDown() override { reset_module_state(); }

    FakePlatform fake;
};

// A fresh game, as main sets it up, with the board at hand for click and check_win.
class NewGameTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        auto grid = new_game();
        board = std::move(grid.first);
        centres = grid.second;
    }

    StackArray board;
    CoordArray centres;
};

}  // namespace quillane::testing
