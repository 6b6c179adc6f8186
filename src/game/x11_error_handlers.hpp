// What Xlib does about errors on the game's connection to the X server.
#pragma once

namespace quillane {

// Installs the game's X error handlers; to be called before SDL opens the display, so that the
// handler SDL puts in front passes errors on to ours. Only the first call does anything.
void handle_x_errors();

}  // namespace quillane
