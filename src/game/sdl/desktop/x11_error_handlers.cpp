// The game's answers to X errors: a harmless one SDL provokes at close let pass, the window
// destroyed by another program noticed, and a lost connection said in one line.
#include "game/sdl/x11_error_handlers.hpp"

#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

// Xlib defines short macros (None, Status, True): its headers come last, and only here.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace quillane {
namespace {

XErrorHandler previous_x_error_handler = nullptr;
Window game_window = 0;
bool game_window_destroyed = false;
Uint32 wake_event = 0;

int answer_x_error(Display* display, XErrorEvent* error) {
    // SDL 2.26 on X11 wakes its own waiting event loop by posting a message to the window through
    // a second connection to the X server, whenever an event comes in while it waits. When that
    // event ends the game (a close request, the press on the end screen), the window may be
    // destroyed before the server takes the message; the server then answers BadWindow on that
    // connection. A message to a window that is gone changes nothing: let it pass.
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    // Another program destroyed the window (`xdotool windowclose`, a misbehaving window manager):
    // every request about it now fails. The game ends as if it had been closed, after saying why
    // (SdlPlatform::fetch_events). Woken, in case SDL read this error while it waited for events.
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && game_window != 0 &&
        error->resourceid == game_window) {
        if (!game_window_destroyed) {
            game_window_destroyed = true;
            SDL_Event wake{};
            wake.type = wake_event;
            SDL_PushEvent(&wake);
        }
        return 0;
    }
    // Anything else goes to the handler that was there before: Xlib's own prints the failed
    // request and ends the process.
    return previous_x_error_handler(display, error);
}

// The connection to the X server is gone (the server ended, or the game's connection was killed):
// nothing more can be shown. Xlib would end the process after its own handler returns anyway.
int connection_lost(Display*) {
    std::fputs("quillane: lost the connection to the X display\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void handle_x_errors() {
    static const bool handled = [] {
        previous_x_error_handler = XSetErrorHandler(answer_x_error);
        XSetIOErrorHandler(connection_lost);
        return true;
    }();
    (void)handled;
}

void watch_window(SDL_Window* window) {
    if (wake_event == 0) {
        wake_event = SDL_RegisterEvents(1);
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        game_window = info.info.x11.window;
        game_window_destroyed = false;
    }
}

bool window_destroyed() {
    return game_window_destroyed;
}

}  // namespace quillane
