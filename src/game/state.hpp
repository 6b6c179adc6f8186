// The board's types and the module-wide state: the platform, the pictures and the game state.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/focus.hpp"
#include "game/layout.hpp"
#include "game/pictures.hpp"
#include "game/platform.hpp"
#include "game/scene.hpp"
#include "stack/stack.hpp"

namespace quillane {

using StackArray = std::array<std::array<Stack<std::string>, ROWS>, ROWS>;

struct GameState {
    Scene images;
    std::vector<Rect> buttons;
    bool run = true;     // nobody has won yet; false from the winning press on
    bool x_turn = true;  // Black is to move (false: White)
    std::string mode = "both";
    int max_moves = 2;  // the moves left in this turn, not a fixed limit
    bool out_of_moves = false;
    bool buttons_locked = false;
    const Image* winImage = nullptr;
    int BlackButtonY = 0;
    int NeutralY = 0;
    int RemoveY = 0;
    int EndTurnY = 0;
};

// One instance each for the whole process. The keyboard's focus outlives a game: who plays with
// the keys goes on doing so in the next one.
extern Platform* platform;
extern Assets assets;
extern GameState state;
extern Focus focus;

// Puts all four back as they are before start-up: no platform, no pictures, a new game's state,
// no focus ring. Tests call it between cases.
void reset_module_state();

}  // namespace quillane
