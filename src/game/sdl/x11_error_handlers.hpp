// What Xlib does about errors on the game's connection to the X server.
#pragma once

#include <SDL.h>

namespace quillane {

// Installs the game's X error handlers; to be called before SDL opens the display, so that the
// handler SDL puts in front passes errors on to ours. Only the first call does anything.
void handle_x_errors();

// Tells the handlers which window is the game's, once it is open.
void watch_window(SDL_Window* window);

// Whether the game's window has been destroyed by another program (the X server said the window
// it was drawn on no longer exists).
bool window_destroyed();

}  // namespace quillane
