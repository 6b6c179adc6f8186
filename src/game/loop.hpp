// Drawing a frame, the play loop and the end screen.
#pragma once

#include <utility>

#include "game/autoplayer.hpp"
#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

void draw_grid();
void render();

// Puts the game state, the scene and the button table in their starting positions and yields a
// fresh board with its cell centres.
std::pair<StackArray, CoordArray> new_game();

// Hands one press to the rules (`click`, then `check_win`) with the pointer held where the press
// was made.
void handle_press(const Event& press, StackArray& stack_array, const CoordArray& coord_array);

// How a game left the screen: the window was closed, or the end screen was pressed away.
enum class Outcome { closed, dismissed };

// Sets up a new game and runs play and the end screen; the platform stays up.
Outcome play(Autoplayer* autoplayer = nullptr);

// Plays one game, then shuts the platform down. Yields the exit status once the window is closed
// or the end screen is dismissed.
int main(Autoplayer* autoplayer = nullptr);

}  // namespace quillane
