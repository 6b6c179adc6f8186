// Where things are in the window: the board's and the panel's sizes, the cell and button geometry.
#pragma once

#include <array>
#include <optional>

#include "engine/press.hpp"
#include "game/platform.hpp"

namespace quillane {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    constexpr bool contains(Position p) const {
        return left <= p.x && p.x < left + width && top <= p.y && p.y < top + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

constexpr int WIDTH = 500;                 // side of the square board; also the window height
constexpr double GUI_WIDTH = WIDTH / 2.0;  // width of the button panel at the window's left
constexpr int ROWS = 4;                    // cells per board side
constexpr int WINDOW_WIDTH = WIDTH + static_cast<int>(GUI_WIDTH);
constexpr int WINDOW_HEIGHT = WIDTH;
constexpr const char* CAPTION = "Quillane";

// Half a cell, by two whole-number divisions: 62, not 62.5. Cell centres are therefore 124 apart.
constexpr int dis_to_cen = WIDTH / ROWS / 2;
constexpr double center_x = GUI_WIDTH + WIDTH / 2.0;  // the board's centre
constexpr double center_y = WIDTH / 2.0;

constexpr Color GRAY{125, 125, 125};  // grid lines
constexpr Color TAN{255, 220, 110};   // the window's fill
// The keyboard's focus ring: dark enough to stand out 3 : 1 or more from the wood and the panel,
// and wide enough to be 2 pixels or more on a phone's screen, where the frame is shown smaller.
constexpr Color RING{0, 0, 40};
constexpr int RING_WIDTH = 5;

// The centre of the cell in row i (from the top) and column j (from the left).
constexpr Position cell_centre(int i, int j) {
    return {static_cast<double>(dis_to_cen * (2 * j + 1)) + GUI_WIDTH,
            static_cast<double>(dis_to_cen * (2 * i + 1))};
}

// The cell centres, by row and column, as the board is set up (init_grid).
using CoordArray = std::array<std::array<Position, ROWS>, ROWS>;

// The four buttons' centre heights, in the panel from top to bottom: colour, neutral, remove, end
// turn. All four are centred across the panel.
constexpr double BUTTON_CENTRES_Y[] = {WIDTH * 0.4, WIDTH * 0.525, WIDTH * 0.65, WIDTH * 0.9};
constexpr int BUTTONS = 4;

// The button `index` (in that order) as a press finds it: four fifths of the panel wide, a tenth
// of the board high, its top edge a whole pixel.
constexpr Rect button_rect(int index) {
    return {static_cast<int>(GUI_WIDTH / 2 - GUI_WIDTH * 0.4),
            static_cast<int>(BUTTON_CENTRES_Y[index] - WIDTH * 0.05),
            static_cast<int>(GUI_WIDTH * 0.8), static_cast<int>(GUI_WIDTH * 0.2)};
}

// Where a press on the button `index` is made: the middle of its rectangle.
constexpr Position button_middle(int index) {
    const Rect b = button_rect(index);
    return {b.left + b.width / 2.0, b.top + b.height / 2.0};
}

// The button a press names (0 colour, 1 neutral, 2 remove, 3 end turn); none for a cell or a
// press elsewhere.
constexpr std::optional<int> button_of(engine::Press press) {
    switch (press) {
        case engine::Press::colour:
            return 0;
        case engine::Press::neutral:
            return 1;
        case engine::Press::remove:
            return 2;
        case engine::Press::end_turn:
            return 3;
        default:
            return std::nullopt;
    }
}

// Where a press that hits nothing is made: the panel above the buttons, away from all of them.
constexpr Position ELSEWHERE_POSITION{GUI_WIDTH / 2, 20};

// Presses and places in the window, one mapping both ways: where each of the engine's presses is
// made (a cell's centre, a button's middle, or elsewhere), and what a press at a point hits.
constexpr Position press_position(engine::Press press, const CoordArray& coord_array) {
    if (const auto button = button_of(press)) {
        return button_middle(*button);
    }
    if (press == engine::Press::elsewhere) {
        return ELSEWHERE_POSITION;
    }
    const int c = static_cast<int>(press);
    return coord_array[c / ROWS][c % ROWS];
}

// What a press at `at` hits as the rules take it: a button, a cell (nearer than dis_to_cen to its
// centre), or, when the turn has no moves left, elsewhere (a press anywhere then takes the
// out-of-moves notice away); none when it does nothing at all.
std::optional<engine::Press> press_at(Position at, int moves_left);

// The colour button's scene key, computed the one way every user of it must compute it.
constexpr Position COLOUR_BUTTON_KEY{GUI_WIDTH / 2, WIDTH * 0.4};
constexpr Position BACKGROUND_KEY{GUI_WIDTH + WIDTH / 2.0, WIDTH / 2.0};

}  // namespace quillane
