// Starts the game's SDL platform on a real X display, then makes the X server report an error on a
// connection of its own, the way SDL's wake-up message to a destroyed window does at close.
// Usage: x_error_probe send|map
//   send  a message to a window that no longer exists: the platform lets it pass, prints "survived"
//   map   mapping a window that no longer exists: any other error still ends the program as before
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "game/sdl/sdl_platform.hpp"

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "send") != 0 && std::strcmp(argv[1], "map") != 0)) {
        std::fprintf(stderr, "usage: %s send|map\n", argv[0]);
        return 2;
    }
    quillane::SdlPlatform sdl;
    if (!sdl.initialise() || !sdl.open_window(100, 100, "x_error_probe")) {
        std::fprintf(stderr, "x_error_probe: %s\n", sdl.error().c_str());
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_error_probe: cannot open the display\n");
        return 2;
    }
    const Window gone =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    if (std::strcmp(argv[1], "send") == 0) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = gone;
        event.xclient.format = 8;
        XSendEvent(display, gone, False, NoEventMask, &event);
    } else {
        XMapWindow(display, gone);
    }
    XSync(display, False);  // the error comes back here
    XCloseDisplay(display);

    sdl.shut_down();
    std::puts("survived");
    return 0;
}
