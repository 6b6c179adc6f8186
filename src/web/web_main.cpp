// The game as a web page: start the browser's platform, then play game after game.
#include <iostream>

#include "game/computer.hpp"
#include "game/loop.hpp"
#include "game/options.hpp"
#include "game/startup.hpp"
#include "web/web_platform.hpp"

// The page hands the settings in its address (?computer=black|white&level=…&seed=N) over as the
// desktop game's command line (index.html).
int main(int argc, char** argv) {
    const quillane::Options options = quillane::parse_options(argc, argv);
    if (options.action != quillane::Options::Action::play) {
        std::cerr << "quillane: the page's address asks for what cannot be: " << options.problem
                  << std::endl;
        return 2;
    }
    quillane::WebPlatform web;
    if (!quillane::startup(web)) {
        return 1;
    }
    // A page cannot close itself: where the desktop program ends, on the press that dismisses the
    // end screen, a new game starts instead, against a computer opponent new to it as well.
    for (;;) {
        auto computer = quillane::computer_from(options);
        if (quillane::play(computer ? &*computer : nullptr) == quillane::Outcome::closed) {
            break;
        }
    }
    web.shut_down();
    return 0;
}
