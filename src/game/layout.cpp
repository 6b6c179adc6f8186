// What a press at a point of the window hits (see layout.hpp).
#include "game/layout.hpp"

#include <cmath>

namespace quillane {

// Tries the four buttons, then a circle around each cell's centre; moves_left matters only for a
// point that hits neither.
std::optional<engine::Press> press_at(Position at, int moves_left) {
    // Must stay in button_rect's index order, or a press names the wrong button.
    constexpr engine::Press buttons[BUTTONS] = {engine::Press::colour, engine::Press::neutral,
                                                engine::Press::remove, engine::Press::end_turn};
    for (int b = 0; b < BUTTONS; ++b) {
        if (button_rect(b).contains(at)) {
            return buttons[b];
        }
    }
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < ROWS; ++column) {
            const Position centre = cell_centre(row, column);
            // Centres are 124 apart and the radius is 62, so the strict comparison lets no point
            // hit two cells.
            if (std::hypot(centre.x - at.x, centre.y - at.y) < dis_to_cen) {
                return engine::cell_press(row * ROWS + column);
            }
        }
    }
    if (moves_left <= 0) {
        return engine::Press::elsewhere;
    }
    return std::nullopt;
}

}  // namespace quillane
