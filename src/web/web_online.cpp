// The page's online game: the seat, the play, and what the page says about both.
#include "web/web_online.hpp"

#include <sstream>
#include <string>

#include "game/describe.hpp"
#include "online/session.hpp"

namespace quillane::web {

bool play_online_on_page(const Options& options, WebPlatform& web) {
    // The board is shown while the seat is settled; a refusal is said on the page, which offers a
    // local game instead.
    web.online_starting();
    std::ostringstream ignored;  // the page shows the code itself
    std::string problem;
    auto session = online::start_session(options, ignored, problem);
    if (!session) {
        web.online_refused(problem);
        return true;
    }
    web.online_started(online::display_code(session->code), session->seat == online::Seat::black);
    web.announce_new_game(describe_new_game());
    const auto outcome = online::play_online(*session);
    web.online_ended();
    return outcome != Outcome::closed;
}

}  // namespace quillane::web
