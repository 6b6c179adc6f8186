// The desktop's words in the window: SDL2_ttf with one font, opened the first time text is drawn.
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "game/sdl/picture_file.hpp"
#include "game/sdl/sdl_platform.hpp"

namespace quillane {

namespace {

// The font named by QUILLANE_FONT, else the one the game was built for.
std::string font_file() {
    const char* named = std::getenv("QUILLANE_FONT");
    return named != nullptr && *named != '\0' ? named : QUILLANE_FONT_FILE;
}

}  // namespace

struct SdlPlatform::Fonts {
    std::string file = font_file();
    bool tried = false;        // TTF_Init, once
    bool initialised = false;  // TTF_Init succeeded
    bool usable = false;       // and no font file has failed since
    std::map<int, TTF_Font*> sizes;
    // A few lines drawn again and again (an online game's state, a help page) are rendered once.
    std::map<std::tuple<std::string, int, Uint32>, SDL_Surface*> rendered;

    ~Fonts() {
        for (auto& [key, surface] : rendered) {
            SDL_FreeSurface(surface);
        }
        for (auto& [size, font] : sizes) {
            TTF_CloseFont(font);
        }
        if (initialised) {
            TTF_Quit();
        }
    }

    // The font at `size` pixels, or null (said once) when there is none: the words are then
    // missing from the window, and the game goes on.
    TTF_Font* at(int size) {
        if (size <= 0 || size > 200) {
            return nullptr;
        }
        if (!tried) {
            tried = true;
            if (TTF_Init() != 0) {
                std::fprintf(stderr, "quillane: cannot draw words in the window: %s\n",
                             TTF_GetError());
                return nullptr;
            }
            initialised = true;
            usable = true;
        }
        if (!usable) {
            return nullptr;
        }
        if (const auto it = sizes.find(size); it != sizes.end()) {
            return it->second;
        }
        // Opened like a picture: a regular file only, never waiting on a FIFO put in its place.
        std::string problem;
        std::FILE* opened = open_picture(file, problem);
        SDL_RWops* stream = opened != nullptr ? SDL_RWFromFP(opened, SDL_TRUE) : nullptr;
        if (opened != nullptr && stream == nullptr) {
            std::fclose(opened);
        }
        TTF_Font* font = stream != nullptr ? TTF_OpenFontRW(stream, 1, size) : nullptr;
        if (font == nullptr) {
            std::fprintf(stderr, "quillane: cannot draw words in the window: the font %s: %s\n",
                         file.c_str(), stream == nullptr ? problem.c_str() : TTF_GetError());
            usable = false;  // said once; the words stay out of the window from now on
            return nullptr;
        }
        sizes.emplace(size, font);
        return font;
    }

    SDL_Surface* render(const std::string& text, int size, Color color) {
        const Uint32 key = (Uint32{color.r} << 16) | (Uint32{color.g} << 8) | color.b;
        const auto id = std::make_tuple(text, size, key);
        if (const auto it = rendered.find(id); it != rendered.end()) {
            return it->second;
        }
        TTF_Font* font = at(size);
        if (font == nullptr || text.empty()) {
            return nullptr;
        }
        SDL_Surface* surface =
            TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{color.r, color.g, color.b, 255});
        if (surface == nullptr) {
            return nullptr;
        }
        // Bounded: a game that keeps changing its words (a clock, say) does not fill memory.
        if (rendered.size() >= 256) {
            for (auto& [old, kept] : rendered) {
                SDL_FreeSurface(kept);
            }
            rendered.clear();
        }
        rendered.emplace(id, surface);
        return surface;
    }
};

void SdlPlatform::draw_text(const std::string& text, int x, int y, int size, Color color) {
    SDL_Surface* target = canvas();
    if (target == nullptr) {
        return;
    }
    if (!fonts_) {
        fonts_ = std::make_shared<Fonts>();
    }
    if (SDL_Surface* words = fonts_->render(text, size, color)) {
        SDL_Rect where{x, y, words->w, words->h};
        SDL_BlitSurface(words, nullptr, target, &where);
    }
}

int SdlPlatform::text_width(const std::string& text, int size) {
    if (!fonts_) {
        fonts_ = std::make_shared<Fonts>();
    }
    TTF_Font* font = fonts_->at(size);
    int width = 0;
    if (font == nullptr || TTF_SizeUTF8(font, text.c_str(), &width, nullptr) != 0) {
        return 0;
    }
    return width;
}

}  // namespace quillane
