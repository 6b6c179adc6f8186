// The game as a web page: start the browser's platform, then play game after game.
#include "game.hpp"
#include "web_platform.hpp"

int main() {
    quillane::WebPlatform web;
    if (!quillane::startup(web)) {
        return 1;
    }
    // A page cannot close itself: where the desktop program ends, on the press that dismisses the
    // end screen, a new game starts instead.
    while (quillane::play() == quillane::Outcome::dismissed) {
    }
    web.shut_down();
    return 0;
}
