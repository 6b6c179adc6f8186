// Drawing a frame, the play loop and the end screen.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "game/autoplayer.hpp"
#include "game/clock.hpp"
#include "game/layer.hpp"
#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

void draw_grid();
// Everything a frame of play shows (the board, the out-of-moves notice, the focus ring), not yet
// presented.
void draw_play_frame();
void render();

// Puts the game state, the scene and the button table in their starting positions and yields a
// fresh board with its cell centres.
std::pair<StackArray, CoordArray> new_game();

// Hands one press to the rules (`click`, then `check_win`) with the pointer held where the press
// was made, and says what it did (Platform::announce) unless `quietly`. Yields what it did in words
// (describe_action).
std::string handle_press(const Event& press, StackArray& stack_array, const CoordArray& coord_array,
                         bool quietly = false);

// Hands one key to the game: the first of the game's keys shows the focus ring, the arrows move it,
// Enter and Space press what it surrounds as a mouse press there would (unless `may_press` is
// false: the turn is another player's, which is said). Like the mouse's, that press goes to the
// autoplayer first, which may take it (Autoplayer::take_press). Where the ring goes, what it
// surrounds is said (Platform::say); B says the whole board. True when the rules handled a press.
bool handle_key(Key key, bool may_press, StackArray& stack_array, const CoordArray& coord_array,
                Autoplayer* autoplayer = nullptr);

// Where the last press the rules handled (handle_press) was made: for what keeps a record of the
// game's presses.
Position last_press_at();

// How a game left the screen: the window was closed, the end screen was pressed away, or the
// end screen gave way to another game (Autoplayer::end_screen_done).
enum class Outcome { closed, dismissed, replaced };

// How long the end screen lets presses and Enter pass before one ends it: a press that follows the
// winning one at once (a double click, a press meant for the board while the computer won) must not
// take the result away before the player has seen it.
constexpr std::chrono::milliseconds END_SCREEN_WAIT{500};

// What is shown over the board, the first drawn first (and so beneath the later ones); the last
// sees events first.
using Layers = std::vector<Layer*>;

// Sets up a new game and runs play and the end screen, timed by `clock`; the platform stays up.
Outcome play(Autoplayer* autoplayer = nullptr, const Clock& clock = std::chrono::steady_clock::now,
             const Layers& layers = {});

// Plays one game, then shuts the platform down. Yields the exit status once the window is closed
// or the end screen is dismissed.
int main(Autoplayer* autoplayer = nullptr, const Clock& clock = std::chrono::steady_clock::now,
         const Layers& layers = {});

}  // namespace quillane
