// The browser's side of what the desktop does about its display and chatty libraries: nothing to
// work around and nothing to catch.
//
// The page has no X server. SDL_image decodes with stb_image there, and no library writes to
// standard error, which is the browser's console: a scratch file would only cost calls into the
// page's file system.
#include "game/sdl/display_diagnosis.hpp"
#include "game/sdl/stderr_capture.hpp"
#include "game/sdl/x11_caption.hpp"
#include "game/sdl/x11_error_handlers.hpp"

namespace quillane {

StderrCapture::StderrCapture() = default;

std::string StderrCapture::finish() {
    return {};
}

void StderrCapture::release() {
    scratch_ = nullptr;
    saved_ = -1;
}

int running_threads() {
    return 0;
}

void handle_x_errors() {}

void watch_window(SDL_Window*) {}

bool window_destroyed() {
    return false;
}

// The browser's one video driver always shows the page.
bool display_named() {
    return false;
}

std::string why_no_display() {
    return "the video system cannot show the page";
}

// SDL sets the page's title from the caption itself.
bool set_x11_caption(SDL_Window*, const std::string&) {
    return false;
}

}  // namespace quillane
