// The keyboard's focus: moving it, where it presses, and its ring.
#include "game/focus.hpp"

#include <algorithm>

#include "game/layout.hpp"
#include "game/state.hpp"

namespace quillane {
namespace {

// The rectangle the ring goes around: a cell's square inside the grid lines, or a button.
Rect target(const Focus& focus) {
    if (focus.column == Focus::PANEL) {
        const Rect& button = state.buttons.at(focus.row);
        constexpr int gap = 3;  // between the button and its ring
        return {button.left - gap, button.top - gap, button.width + 2 * gap,
                button.height + 2 * gap};
    }
    const Position centre = cell_centre(focus.row, focus.column);
    constexpr int half = dis_to_cen - 4;  // just inside the grid lines, just outside a stone
    return {static_cast<int>(centre.x) - half, static_cast<int>(centre.y) - half, 2 * half,
            2 * half};
}

}  // namespace

void move_focus(Focus& focus, Key key) {
    switch (key) {
        case Key::left:
            focus.column = std::max(Focus::PANEL, focus.column - 1);
            break;
        case Key::right:
            focus.column = std::min(ROWS - 1, focus.column + 1);
            break;
        case Key::up:
            focus.row = std::max(0, focus.row - 1);
            break;
        case Key::down:
            focus.row = std::min(ROWS - 1, focus.row + 1);
            break;
        default:
            break;
    }
}

Position focus_point(const Focus& focus) {
    if (focus.column == Focus::PANEL) {
        return button_middle(focus.row);
    }
    return cell_centre(focus.row, focus.column);
}

void draw_focus(const Focus& focus) {
    if (!focus.shown) {
        return;
    }
    const Rect r = target(focus);
    const int right = r.left + r.width;
    const int bottom = r.top + r.height;
    constexpr int width = RING_WIDTH;
    platform->draw_line(RING, r.left, r.top, right, r.top, width);
    platform->draw_line(RING, r.left, bottom, right, bottom, width);
    platform->draw_line(RING, r.left, r.top, r.left, bottom, width);
    platform->draw_line(RING, right, r.top, right, bottom, width);
}

}  // namespace quillane
