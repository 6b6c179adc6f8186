// The game's pictures: where each is kept once loaded, its file and the size it is shown at.
#pragma once

#include <array>

#include "game/layout.hpp"
#include "game/picture_files.hpp"  // generated from data/pictures.txt
#include "game/platform.hpp"

namespace quillane {

struct Assets {
    Image BLACK_STONE, WHITE_STONE, RED_STONE;
    Image BlackButton, WhiteButton, Neutral, Remove, EndTurn;
    Image BACKGROUND;
    Image BLACKWIN, WHITEWIN, OUTOFMOVES;
};

struct ImageFile {
    Image Assets::*slot;
    const char* path;  // relative to the working directory
    int width;         // the size the picture is scaled to
    int height;
};

// Loaded in this order at start-up.
inline constexpr std::array<ImageFile, 12> IMAGE_FILES{{
    {&Assets::BLACK_STONE, picture_files::BLACK_STONE, WIDTH / 5, WIDTH / 5},
    {&Assets::WHITE_STONE, picture_files::WHITE_STONE, WIDTH / 5, WIDTH / 5},
    {&Assets::RED_STONE, picture_files::RED_STONE, WIDTH / 5, WIDTH / 5},
    {&Assets::BlackButton, picture_files::BlackButton, int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::WhiteButton, picture_files::WhiteButton, int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::Neutral, picture_files::Neutral, int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::Remove, picture_files::Remove, int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::EndTurn, picture_files::EndTurn, int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::BACKGROUND, picture_files::BACKGROUND, WIDTH, WIDTH},
    {&Assets::BLACKWIN, picture_files::BLACKWIN, int(WIDTH * 0.75), int(WIDTH * 0.75)},
    {&Assets::WHITEWIN, picture_files::WHITEWIN, int(WIDTH * 0.75), int(WIDTH * 0.75)},
    {&Assets::OUTOFMOVES, picture_files::OUTOFMOVES, int(WIDTH * 0.75), int(WIDTH * 0.75)},
}};
static_assert(picture_files::COUNT == IMAGE_FILES.size(),
              "data/pictures.txt lists a picture the table above does not load");

}  // namespace quillane
