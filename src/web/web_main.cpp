// The game as a web page: start the browser's platform, then play game after game.
#include <sstream>

#include "game/computer.hpp"
#include "game/describe.hpp"
#include "game/loop.hpp"
#include "game/options.hpp"
#include "game/startup.hpp"
#include "online/session.hpp"
#include "web/web_platform.hpp"

// The page hands the settings in its address (?computer=black|white&level=…&seed=N, ?host,
// ?join=CODE, ?server=URL) over as the desktop game's command line (index.html).
int main(int argc, char** argv) {
    quillane::Options options = quillane::parse_options(argc, argv);
    quillane::WebPlatform web;
    if (options.action != quillane::Options::Action::play) {
        // A page left blank helps nobody: two people can play, and the page says what in its
        // address it did not follow.
        web.address_refused(options.problem);
        options = quillane::Options{};
    }
    if (!quillane::startup(web)) {
        return 1;
    }
    if (options.online != quillane::Options::Online::none) {
        // The board is shown while the seat is settled; a refusal is said on the page, which
        // offers a local game instead.
        web.online_starting();
        std::ostringstream ignored;  // the page shows the code itself
        std::string problem;
        auto session = quillane::online::start_session(options, ignored, problem);
        if (!session) {
            web.online_refused(problem);
        } else {
            web.online_started(quillane::online::display_code(session->code),
                               session->seat == quillane::online::Seat::black);
            web.announce_new_game(quillane::describe_new_game());
            const auto outcome = quillane::online::play_online(*session);
            web.online_ended();
            if (outcome == quillane::Outcome::closed) {
                web.shut_down();
                return 0;
            }
        }
        options = quillane::Options{};
    }
    // A page cannot close itself: where the desktop program ends, on the press that dismisses the
    // end screen, a new game starts instead, against a computer opponent new to it as well.
    for (;;) {
        web.announce_new_game(quillane::describe_new_game());
        auto computer = quillane::computer_from(options);
        if (quillane::play(computer ? &*computer : nullptr) == quillane::Outcome::closed) {
            break;
        }
    }
    web.shut_down();
    return 0;
}
