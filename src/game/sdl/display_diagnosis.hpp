// Why no display could be used, in words for the player.
#pragma once

#include <string>

namespace quillane {

// Whether the environment names a display (X or Wayland) at all: without one, trying again to
// reach it cannot help.
bool display_named();

// The reason no display could be used, asking the display system itself where it can say.
std::string why_no_display();

}  // namespace quillane
