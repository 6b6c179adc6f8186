// The page's online game, from its start to its end: kept apart from the page's entry point so that
// the code it reaches can be left out of what a first visit downloads (split_online.py).
#pragma once

#include "app/options.hpp"
#include "web/web_platform.hpp"

namespace quillane::web {

// Settles the seat the address asks for (hosting, joining or taking one back) and plays that game.
// False when the player closed the page meanwhile; true when a local game should follow: the
// online one ended, or it could not start, which the page says.
bool play_online_on_page(const Options& options, WebPlatform& web);

}  // namespace quillane::web
