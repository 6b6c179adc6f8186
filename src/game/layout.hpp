// Where things are in the window: the board's and the panel's sizes, the cell and button geometry.
#pragma once

#include "game/platform.hpp"

namespace quillane {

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

// The four buttons' centre heights, in the panel from top to bottom: colour, neutral, remove, end
// turn. All four are centred across the panel.
constexpr double BUTTON_CENTRES_Y[] = {WIDTH * 0.4, WIDTH * 0.525, WIDTH * 0.65, WIDTH * 0.9};

// The colour button's scene key, computed the one way every user of it must compute it.
constexpr Position COLOUR_BUTTON_KEY{GUI_WIDTH / 2, WIDTH * 0.4};
constexpr Position BACKGROUND_KEY{GUI_WIDTH + WIDTH / 2.0, WIDTH / 2.0};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool contains(Position p) const {
        return left <= p.x && p.x < left + width && top <= p.y && p.y < top + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace quillane
