// The keyboard's focus: which of the sixteen cells and four buttons Enter and Space press.
#pragma once

#include "game/platform.hpp"

namespace quillane {

// The board's rows and columns, with the button panel as one more column at the left: its four
// buttons, from the top, take the four rows, so that Left from a row's first cell reaches the
// button beside it.
struct Focus {
    static constexpr int PANEL = -1;  // `column` of the buttons

    bool shown = false;  // no ring, and nothing to press, until a key is used
    int row = 0;         // the board's row, or the button's place from the top
    int column = 0;      // the board's column, or PANEL
};

// Moves the focus one step for an arrow key, stopping at the edges.
void move_focus(Focus& focus, Key key);

// Where a press on the focused target is made: a cell's centre or the middle of a button.
Position focus_point(const Focus& focus);

// Draws the ring around the focused target, if it is shown.
void draw_focus(const Focus& focus);

}  // namespace quillane
