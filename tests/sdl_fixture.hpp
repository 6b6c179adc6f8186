// Test support for the SDL platform: a headless video driver and folders of made-up pictures.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/pictures.hpp"
#include "game/sdl/sdl_platform.hpp"
#include "game/state.hpp"

namespace quillane::testing {

// Plain colours the made-up pictures are painted in, so a test can tell them apart on screen.
constexpr SDL_Color WOOD{150, 90, 40, 255};
constexpr SDL_Color BUTTON{20, 60, 200, 255};
constexpr SDL_Color STONE{200, 30, 30, 255};
constexpr SDL_Color OVERLAY{0, 200, 0, 128};  // half transparent

inline SDL_Surface* solid(int w, int h, SDL_Color c) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    return s;
}

// Reads one pixel of a 32-bit surface as its colour.
inline SDL_Color pixel_at(SDL_Surface* s, int x, int y) {
    Uint32 value = 0;
    std::memcpy(&value, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
    SDL_Color c{};
    SDL_GetRGBA(value, s->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// Runs each test in a fresh temporary folder, with SDL's dummy video driver and an `images`
// folder of plain pictures at half their display size (so start-up has to scale them).
class SdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        previous_ = std::filesystem::current_path();
        // A parameterised test's name holds a slash, which must not make a folder of its own.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::filesystem::temp_directory_path() /
               ("quillane-test-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "images");
        std::filesystem::current_path(dir_);
        reset_module_state();
    }
    void TearDown() override {
        sdl.shut_down();
        reset_module_state();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // Writes the twelve pictures; needs SDL's video to be up for nothing, only SDL_image.
    void write_images() {
        for (const auto& file : IMAGE_FILES) {
            const std::string path = file.path;
            SDL_Color c = BUTTON;
            if (path.find("Stone") != std::string::npos) {
                c = STONE;
            } else if (path.find("Wins") != std::string::npos ||
                       path.find("OutOfMoves") != std::string::npos) {
                c = OVERLAY;
            }
            SDL_Surface* s =
                solid(file.width / 2, file.height / 2, path.ends_with(".jpg") ? WOOD : c);
            if (path.ends_with(".jpg")) {
                ASSERT_EQ(IMG_SaveJPG(s, path.c_str(), 95), 0) << IMG_GetError();
            } else {
                ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0) << IMG_GetError();
            }
            SDL_FreeSurface(s);
        }
    }

    SdlPlatform sdl;

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace quillane::testing
