// Start-up and set-up: the window and the pictures, the board's cells and the button table.
#pragma once

#include <utility>

#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

// Initialises the platform, opens the window and loads the pictures. On failure writes one line
// to standard error, shuts the platform down and yields false.
bool startup(Platform& p);

std::pair<StackArray, CoordArray> init_grid();
void init_buttons();

}  // namespace quillane
