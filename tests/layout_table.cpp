// Prints the game's layout in window pixels (and the end screen's wait), from the game's own
// set-up, as the table the shell and JavaScript tests read (tests/layout.env): NAME=value or
// NAME=(v1 v2 ...) lines.
#include <cstdio>
#include <string>

#include "game/layout.hpp"
#include "game/loop.hpp"
#include "game/pictures.hpp"
#include "game/state.hpp"

namespace {

void line(const char* name, int value) {
    std::printf("%s=%d\n", name, value);
}

void colour(const char* name, quillane::Color c) {
    std::printf("%s=\"%d,%d,%d\"\n", name, c.r, c.g, c.b);
}

// The width a picture is shown at.
int shown_width(quillane::Image quillane::Assets::*slot) {
    for (const auto& file : quillane::IMAGE_FILES) {
        if (file.slot == slot) {
            return file.width;
        }
    }
    return 0;
}

}  // namespace

int main() {
    using namespace quillane;
    const auto [stacks, centres] = new_game();
    std::printf(
        "# The game's layout in window pixels, for the shell and JavaScript tests; written by\n"
        "# tests/layout_table.cpp from the game's own set-up. Regenerate after a layout change:\n"
        "#   build/dev/tests/layout_table >tests/layout.env\n");
    std::string xs, ys;
    for (int k = 0; k < ROWS; ++k) {
        xs += (k ? " " : "") + std::to_string(static_cast<int>(centres[0][k].x));
        ys += (k ? " " : "") + std::to_string(static_cast<int>(centres[k][0].y));
    }
    std::printf("CELL_X=(%s)\n", xs.c_str());  // cell centres, by column
    std::printf("CELL_Y=(%s)\n", ys.c_str());  // and by row
    line("CELL_RADIUS", dis_to_cen);
    line("STONE_SIZE", shown_width(&Assets::BLACK_STONE));
    line("BOARD_LEFT", static_cast<int>(GUI_WIDTH));
    line("BOARD_SIZE", WIDTH);
    line("WINDOW_WIDTH", WINDOW_WIDTH);
    line("WINDOW_HEIGHT", WINDOW_HEIGHT);
    const Rect& first = state.buttons.at(0);
    line("BUTTON_LEFT", first.left);
    line("BUTTON_WIDTH", first.width);
    line("BUTTON_HEIGHT", first.height);
    line("COLOUR_TOP", state.BlackButtonY);
    line("NEUTRAL_TOP", state.NeutralY);
    line("REMOVE_TOP", state.RemoveY);
    line("END_TURN_TOP", state.EndTurnY);
    // The out-of-moves and winner's pictures, centred on the board as the loop draws them.
    const int overlay = shown_width(&Assets::OUTOFMOVES);
    line("OVERLAY_LEFT", static_cast<int>(center_x - overlay / 2));
    line("OVERLAY_TOP", static_cast<int>(center_y - overlay / 2));
    line("OVERLAY_SIZE", overlay);
    colour("TAN", TAN);
    colour("GRAY", GRAY);
    colour("RING", RING);
    line("RING_WIDTH", RING_WIDTH);
    // Not a place but a time: how long the end screen lets presses pass.
    line("END_SCREEN_WAIT_MS", static_cast<int>(END_SCREEN_WAIT.count()));
    return 0;
}
