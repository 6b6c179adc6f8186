// The platform in the browser: SDL2 as on the desktop, but waiting for events without blocking.
#pragma once

#include <string>
#include <vector>

#include "game/sdl_platform.hpp"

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

    // A new game's words on the status line.
    void announce_new_game(const std::string& words);
    // Why the page's address could not be followed, said under the frame.
    void address_refused(const std::string& problem);
};

}  // namespace quillane
