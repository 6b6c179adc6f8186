// Start-up: the window and the pictures; set-up: the board and the button table.
#include "game/startup.hpp"

#include <iostream>

#include "game/layout.hpp"
#include "game/pictures.hpp"

namespace quillane {

bool startup(Platform& p) {
    // Only the address is kept, so p must outlive every use of platform, which stays set even when
    // start-up fails.
    platform = &p;
    if (!p.initialise()) {
        // The error is read before any shutdown, so the message tells of the call that failed.
        std::cerr << "quillane: cannot start the video system: " << p.error() << std::endl;
        return false;
    }
    if (!p.open_window(WINDOW_WIDTH, WINDOW_HEIGHT, CAPTION)) {
        std::cerr << "quillane: cannot open the window: " << p.error() << std::endl;
        p.shut_down();
        return false;
    }
    for (const auto& file : IMAGE_FILES) {
        Image loaded = p.load_image(file.path);
        if (!loaded.pixels) {
            std::cerr << "quillane: cannot load " << file.path << ": " << p.error() << std::endl;
            p.shut_down();
            return false;
        }
        // file.slot is a pointer to a member of Assets, so each table row names the field its
        // scaled picture fills.
        Image& slot = assets.*file.slot;
        slot = p.scale_image(loaded, file.width, file.height);
        if (!slot.pixels) {
            std::cerr << "quillane: cannot scale " << file.path << ": " << p.error() << std::endl;
            p.shut_down();
            return false;
        }
    }
    return true;
}

std::pair<StackArray, CoordArray> init_grid() {
    StackArray stack_array;
    CoordArray coord_array;
    for (int i = 0; i < ROWS; ++i) {
        for (int j = 0; j < ROWS; ++j) {
            coord_array[i][j] = cell_centre(i, j);
        }
    }
    // The stacks, all still empty, are moved because the braced return would otherwise copy them;
    // the coordinates are copied.
    return {std::move(stack_array), coord_array};
}

// Reads the pictures from assets, so startup must have filled them, and appends to state.buttons,
// so that list must be empty beforehand.
void init_buttons() {
    struct Button {
        const Image& image;
        double centre_y;
        int* top_edge;
    };
    // Row order is the button number: row 3, EndTurn, takes BUTTON_CENTRES_Y[3] and
    // button_rect(3). BUTTONS must not exceed the rows here.
    const Button table[] = {
        {assets.BlackButton, BUTTON_CENTRES_Y[0], &state.BlackButtonY},
        {assets.Neutral, BUTTON_CENTRES_Y[1], &state.NeutralY},
        {assets.Remove, BUTTON_CENTRES_Y[2], &state.RemoveY},
        {assets.EndTurn, BUTTON_CENTRES_Y[3], &state.EndTurnY},
    };
    for (const auto& button : table) {
        state.images.put({GUI_WIDTH / 2, button.centre_y}, button.image);
    }
    for (int b = 0; b < BUTTONS; ++b) {
        *table[b].top_edge = button_rect(b).top;
    }
    // Pushed in the same order, so state.buttons[b] is the rectangle of table row b.
    for (int b = 0; b < BUTTONS; ++b) {
        state.buttons.push_back(button_rect(b));
    }
}

}  // namespace quillane
