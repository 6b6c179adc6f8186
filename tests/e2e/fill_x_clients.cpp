// Fills an X server's table of clients: opens connections to $DISPLAY until the server turns one
// away, prints how many it holds, then keeps them open until it is ended.
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

int main() {
    std::vector<Display*> held;
    // Xvfb's smallest table (-maxclients 64) is full long before this.
    while (held.size() < 4096) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            break;
        }
        held.push_back(display);
    }
    std::printf("%zu\n", held.size());
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
