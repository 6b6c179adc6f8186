// A bare SDL2 program doing the least the game must do, for tools/measure to compare it with.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <vector>

#include "game/layout.hpp"    // the window's size and caption
#include "game/pictures.hpp"  // the list of pictures

// The same 750 × 500 window, the same twelve pictures loaded, one frame (a plain fill) shown, then
// waiting. The fill makes it touch its window surface's memory, as any frame worth showing does.
int main(int, char**) {
    // Frames reach the window the way the game hands them over, straight to the window system
    // rather than through an OpenGL texture, so that the comparison is of like with like.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow(quillane::CAPTION, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         quillane::WINDOW_WIDTH, quillane::WINDOW_HEIGHT, 0);
    if (window == nullptr) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<SDL_Surface*> pictures;
    for (const auto& file : quillane::IMAGE_FILES) {
        SDL_Surface* picture = IMG_Load(file.path);
        if (picture == nullptr) {
            std::fprintf(stderr, "bare_window: %s: %s\n", file.path, IMG_GetError());
            return 1;
        }
        pictures.push_back(picture);  // kept, as the game keeps its pictures
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 220, 110));
    SDL_UpdateWindowSurface(window);
    SDL_Event event;
    while (SDL_WaitEvent(&event) == 1 && event.type != SDL_QUIT) {
    }
    for (SDL_Surface* picture : pictures) {
        SDL_FreeSurface(picture);
    }
    SDL_DestroyWindow(window);
    IMG_Quit();
    SDL_Quit();
    return 0;
}
