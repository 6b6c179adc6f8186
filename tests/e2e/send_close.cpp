// Asks an X window to close the way a window manager does: a WM_DELETE_WINDOW client message.
// Usage: send_close WINDOW-ID (decimal, or hexadecimal with 0x), on the display named by $DISPLAY.
//
// `xdotool windowclose` destroys the window instead, which a program sees as its window vanishing,
// not as the user pressing the title bar's close button; this tool sends the real request.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0) {
        std::fprintf(stderr, "send_close: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "send_close: cannot open display %s\n", XDisplayName(nullptr));
        return 1;
    }

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // A window manager sends it to the client's window with no event mask: only the client that
    // owns the window receives it, whatever events it selected.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // Round trip to the server so that the message is delivered before we exit, and so that a
    // window that no longer exists ends this tool through Xlib's error handler (status 1).
    XSync(display, False);
    XCloseDisplay(display);
    if (sent == 0) {
        std::fprintf(stderr, "send_close: the server refused the message for window %lu\n", window);
        return 1;
    }
    return 0;
}
