// Why no display could be used, asked of Xlib (desktop builds).
#include "game/sdl/display_diagnosis.hpp"

#include <cstdlib>

#include "game/sdl/stderr_capture.hpp"

// Xlib defines short macros (None, Status, True): its header comes last.
#include <X11/Xlib.h>

namespace quillane {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

bool display_named() {
    return !environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty();
}

std::string why_no_display() {
    const std::string x_display = environment("DISPLAY");
    if (x_display.empty()) {
        const std::string wayland = environment("WAYLAND_DISPLAY");
        if (!wayland.empty()) {
            return "cannot connect to the Wayland display \"" + wayland + "\"";
        }
        return "no display to show the window on (DISPLAY is not set)";
    }
    StderrCapture xlib;
    Display* display = XOpenDisplay(nullptr);
    const std::string said = xlib.finish();
    if (display != nullptr) {
        XCloseDisplay(display);
        return "the video system cannot use the X display \"" + x_display + "\"";
    }
    return "cannot connect to the X display \"" + x_display + "\"" +
           (said.empty() ? "" : ": " + said);
}

}  // namespace quillane
