// Words laid out in the window: wrapped to a width by the platform's own measure, and drawn as a
// panel over the board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/platform.hpp"

namespace quillane {

// `text` broken at blanks into lines no wider than `width` pixels at `size`, each "\n" starting a
// new line. A word wider than the whole width gets a line of its own. Where the platform draws no
// text (text_width is always 0) every paragraph is one line.
std::vector<std::string> wrap_words(const std::string& text, int width, int size);

// A box of words: `lines` already wrapped, `size` pixels high each, on a background of `back` at
// `alpha` (none at 0), with `padding` pixels around them.
struct Panel {
    int x = 0;
    int y = 0;
    int width = 0;
    int size = 16;
    int padding = 8;
    Color ink{255, 255, 255};
    Color back{0, 0, 0};
    std::uint8_t alpha = 200;
};

// How tall the panel is with these lines: the padding twice and a line's height (size plus a
// fifth) for each.
int panel_height(const Panel& panel, std::size_t lines);
// Draws the panel; yields its height.
int draw_panel(const Panel& panel, const std::vector<std::string>& lines);

}  // namespace quillane
