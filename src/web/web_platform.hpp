// The platform in the browser: SDL2 as on the desktop, but waiting for events without blocking.
#pragma once

#include <string>
#include <vector>

#include "game/sdl/sdl_platform.hpp"

namespace quillane {

// A web page must hand control back to the browser to receive any event at all, and SDL's own
// wait in the browser polls every millisecond. This platform sleeps on a promise instead, which
// the next event that reaches SDL's queue resolves: an idle page does no work.
class WebPlatform final : public SdlPlatform {
public:
    bool initialise() override;
    std::vector<Event> fetch_events(int timeout_ms) override;
    // The words go to the page's status line, which a screen reader reads out.
    void announce(const std::string& words, bool game_over) override;
    // Words that answer a key go to a live region of their own, which the moves' list leaves out.
    void say(const std::string& words) override;
    // Each frame also tells the page what its own buttons show, for a phone held upright, where
    // they stand under the board in place of the frame's panel.
    void present() override;
    // An online game's state (the seat, the codes, the other player away, the connection being
    // made again) is shown on the page.
    void show_online(const OnlineState& online) override;
    // And what can be done in it now, which the page offers as buttons.
    void offer_keys(const std::string& letters) override;

    // A new game's words on the status line.
    void announce_new_game(const std::string& words);
    // Why the page's address could not be followed, said under the frame.
    void address_refused(const std::string& problem);

    // Online play, told to the page: a seat being asked for, why there is none, and the game over
    // (a local game follows). Once the seat is settled, the game's state says the rest.
    void online_starting();
    void online_refused(const std::string& problem);
    void online_ended();
    // A game being watched (or replayed from the server) by its watch code; a saved record being
    // replayed, and where it stops if it is broken.
    void watching(const std::string& shown_code);
    void replaying(const std::string& problem);

    // The record of the game being played, whole, each time it grows: the page offers it as a
    // download.
    void record_changed(const std::string& text);
    // The record the page was asked to open (kept in its session storage), or empty.
    std::string stored_record();

private:
    int panel_shown_ = -1;  // what the page's buttons were last told, packed; -1 before the first
};

}  // namespace quillane
