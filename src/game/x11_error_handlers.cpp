// A work-around for a harmless X error that SDL's way of waking its event loop provokes at close.
#include "game/x11_error_handlers.hpp"

// Xlib defines short macros (None, Status, True): its headers come last, and only here.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace quillane {
namespace {

// SDL 2.26 on X11 wakes its own waiting event loop by posting a message to the window through a
// second connection to the X server, whenever an event comes in while it waits. When that event
// ends the game (a close request, the press on the end screen), the window may be destroyed before
// the server takes the message; the server then answers BadWindow on that connection, and Xlib's
// default handler prints it and ends the process with status 1, now and then. A message to a window
// that is gone changes nothing, so that one error is let pass; every other goes to the handler
// that was there before.
XErrorHandler previous_x_error_handler = nullptr;

int let_pass_messages_to_closed_windows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return previous_x_error_handler(display, error);
}

}  // namespace

void handle_x_errors() {
    static const bool handled = [] {
        previous_x_error_handler = XSetErrorHandler(let_pass_messages_to_closed_windows);
        return true;
    }();
    (void)handled;
}

}  // namespace quillane
