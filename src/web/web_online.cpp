// The page's online game: the seat, the play, and what the page says about both.
#include "web/web_online.hpp"

#include <sstream>
#include <string>

#include "app/choices.hpp"
#include "game/describe.hpp"
#include "online/session.hpp"

namespace quillane::web {

namespace {

RecordKeeper::Sink record_to(WebPlatform& web) {
    return [&web](const std::string& text) { web.record_changed(text); };
}

// A game watched, or a finished one replayed by its code, until the page is closed.
bool watch_on_page(const Options& options, WebPlatform& web) {
    std::string problem;
    auto watch = online::start_watch(
        online_settings(options), options.replay ? *options.replay : options.watch_code, problem);
    if (!watch) {
        web.online_refused(problem);
        return true;
    }
    watch->follow = !options.replay;
    watch->keeper =
        std::make_unique<RecordKeeper>(online::online_header(watch->game), record_to(web));
    web.watching(watch->watch);
    const auto outcome = online::watch_online(*watch);
    web.online_ended();
    return outcome != Outcome::closed;
}

}  // namespace

bool play_online_on_page(const Options& options, WebPlatform& web) {
    // The board is shown while the seat is settled; a refusal is said on the page, which offers a
    // local game instead.
    web.online_starting();
    if (options.online == Options::Online::watch || options.replay) {
        return watch_on_page(options, web);
    }
    std::ostringstream ignored;  // the page shows the code itself
    std::string problem;
    auto session = online::start_session(online_settings(options), ignored, problem);
    if (!session) {
        web.online_refused(problem);
        return true;
    }
    // The page shows the seat and the codes from the game's state (WebPlatform::show_online).
    session->keeper =
        std::make_unique<RecordKeeper>(online::online_header(session->game), record_to(web));
    // A rematch's game comes with its own record.
    session->on_rematch = [&web](online::Session& s) {
        s.keeper = std::make_unique<RecordKeeper>(online::online_header(s.game), record_to(web));
        web.announce_new_game(describe_new_game());
    };
    web.announce_new_game(describe_new_game());
    const auto outcome = online::play_online(*session);
    web.online_ended();
    return outcome != Outcome::closed;
}

}  // namespace quillane::web
