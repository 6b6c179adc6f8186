// The window's caption set on X11 directly, as UTF-8 (see x11_caption.cpp).
#pragma once

#include <SDL.h>

#include <string>

namespace quillane {

// Sets the caption of an X11 window; false (nothing done) for a window on another video system.
bool set_x11_caption(SDL_Window* window, const std::string& caption);

}  // namespace quillane
