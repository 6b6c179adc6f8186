// Times presses from one game window to another game's console, for tools/measure-online.
//
// usage: press_latency PRESSES WINDOW_A CONSOLE_A [WINDOW_B CONSOLE_B]
// Presses "3 red stones" and End turn in turn, two presses a turn. With one window, each press is
// timed until that game prints its two lines; with two (an online game, A black and B white), the
// mover changes every turn and each press is timed until the other game prints them. A press is
// the pointer warped onto the button and a button press sent to the window, as a person's would
// arrive. Prints one time a line, in microseconds.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Newlines written so far to a console file, read as it grows.
struct Console {
    int fd = -1;
    long lines = 0;
    void catch_up() {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t i = 0; i < n; ++i) {
                lines += buffer[i] == '\n';
            }
        }
    }
};

void press(Display* display, Window window, int x, int y) {
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                   &event);
    }
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr,
                     "usage: press_latency PRESSES WINDOW_A CONSOLE_A [WINDOW_B CONSOLE_B]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "press_latency: no display\n");
        return 1;
    }
    const int presses = std::atoi(argv[1]);
    const int players = argc == 6 ? 2 : 1;
    Window windows[2]{};
    Console consoles[2];
    for (int p = 0; p < players; ++p) {
        windows[p] = std::strtoul(argv[2 + 2 * p], nullptr, 0);
        consoles[p].fd = open(argv[3 + 2 * p], O_RDONLY);
        if (consoles[p].fd < 0) {
            std::perror(argv[3 + 2 * p]);
            return 1;
        }
        consoles[p].catch_up();
    }
    for (int i = 0; i < presses; ++i) {
        const int mover = players == 2 ? (i / 2) % 2 : 0;
        Console& watched = consoles[players == 2 ? 1 - mover : 0];
        const long want = watched.lines + 2;
        const auto start = std::chrono::steady_clock::now();
        press(display, windows[mover], 125, i % 2 == 0 ? 262 : 450);
        const auto give_up = start + std::chrono::seconds(10);
        while (watched.lines < want && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            watched.catch_up();
        }
        if (watched.lines < want) {
            std::fprintf(stderr, "press_latency: press %d never showed\n", i + 1);
            return 1;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        std::printf("%lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        for (Console& c : consoles) {
            if (c.fd >= 0) {
                c.catch_up();
            }
        }
        // Apart, as a person presses: the next press comes after this one has shown everywhere.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (Console& c : consoles) {
            if (c.fd >= 0) {
                c.catch_up();
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
