// Tests of the SDL platform under the headless video driver: real pixels and real image files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <tuple>

#include "sdl_fixture.hpp"

namespace quillane::testing {
namespace {

bool same_rgb(SDL_Color a, SDL_Color b, int tolerance = 0) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string show(SDL_Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

constexpr SDL_Color TAN_PIXEL{255, 220, 110, 255};
constexpr SDL_Color GRAY_PIXEL{125, 125, 125, 255};

TEST_F(SdlTest, FirstFrameHasTanPanelButtonsAndWoodOverTheGrid) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    new_game();
    render();
    SDL_Surface* frame = sdl.surface();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->w, 750);
    ASSERT_EQ(frame->h, 500);

    EXPECT_TRUE(same_rgb(pixel_at(frame, 5, 5), TAN_PIXEL));
    EXPECT_TRUE(same_rgb(pixel_at(frame, 24, 200), TAN_PIXEL));
    EXPECT_TRUE(same_rgb(pixel_at(frame, 248, 250), TAN_PIXEL));
    // Of the grid only the left column of the line at x = 250 shows, from top to bottom.
    for (int y = 0; y < 500; ++y) {
        ASSERT_TRUE(same_rgb(pixel_at(frame, 249, y), GRAY_PIXEL)) << "y = " << y;
    }
    // The wood covers the board, grid lines included (JPEG colours are approximate).
    for (auto [x, y] : {std::pair{250, 0},
                        {251, 250},
                        {375, 125},
                        {500, 250},
                        {625, 375},
                        {749, 499},
                        {600, 1},
                        {700, 100}}) {
        EXPECT_TRUE(same_rgb(pixel_at(frame, x, y), WOOD, 8))
            << x << "," << y << " is " << show(pixel_at(frame, x, y));
    }
    // Buttons: 200 x 50 from x = 25 at each top edge, exactly.
    for (int top : {175, 237, 300, 425}) {
        EXPECT_TRUE(same_rgb(pixel_at(frame, 25, top), BUTTON)) << top;
        EXPECT_TRUE(same_rgb(pixel_at(frame, 224, top + 49), BUTTON)) << top;
        EXPECT_TRUE(same_rgb(pixel_at(frame, 225, top), TAN_PIXEL)) << top;
        EXPECT_TRUE(same_rgb(pixel_at(frame, 25, top - 1), TAN_PIXEL)) << top;
        EXPECT_TRUE(same_rgb(pixel_at(frame, 25, top + 50), TAN_PIXEL)) << top;
    }
}

TEST_F(SdlTest, StonesAndTranslucentOverlayAreBlended) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    auto [board, centres] = new_game();
    state.images.put(centres[0][0], assets.RED_STONE);
    state.out_of_moves = true;
    render();
    SDL_Surface* frame = sdl.surface();
    // Stone square: (262, 12) to (361, 111); the overlay (313, 63) .. (687, 437) is half green.
    EXPECT_TRUE(same_rgb(pixel_at(frame, 262, 12), STONE));
    EXPECT_TRUE(same_rgb(pixel_at(frame, 312, 62), STONE));
    const SDL_Color over_stone = pixel_at(frame, 320, 70);
    const SDL_Color expected_over_stone{(200 * 127 + 0 * 128) / 255, (30 * 127 + 200 * 128) / 255,
                                        (30 * 127) / 255, 255};
    EXPECT_TRUE(same_rgb(over_stone, expected_over_stone, 3)) << show(over_stone);
    EXPECT_TRUE(same_rgb(pixel_at(frame, 312, 62), STONE)) << "outside the overlay";
    EXPECT_TRUE(same_rgb(pixel_at(frame, 100, 200), BUTTON)) << "the panel stays uncovered";
}

TEST_F(SdlTest, PicturesAreConvertedOnceToTheWindowLayoutAndScaledWithoutSmoothing) {
    write_images();
    // The white stone becomes a 2 x 2 checkerboard: a smoothing scale would invent new colours.
    SDL_Surface* checker = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_RGBA32);
    const Uint32 on = SDL_MapRGBA(checker->format, 255, 255, 255, 255);
    const Uint32 off = SDL_MapRGBA(checker->format, 0, 0, 0, 0);
    const SDL_Rect a{0, 0, 1, 1}, b{1, 1, 1, 1}, c{1, 0, 1, 1}, d{0, 1, 1, 1};
    SDL_FillRect(checker, &a, on);
    SDL_FillRect(checker, &b, on);
    SDL_FillRect(checker, &c, off);
    SDL_FillRect(checker, &d, off);
    ASSERT_EQ(IMG_SavePNG(checker, "images/WhiteGoStone.png"), 0);
    SDL_FreeSurface(checker);

    ASSERT_TRUE(startup(sdl));
    const Uint32 window = sdl.surface()->format->format;
    for (const auto& file : IMAGE_FILES) {
        const Image& image = assets.*file.slot;
        SDL_Surface* s = SdlPlatform::surface_of(image);
        ASSERT_NE(s, nullptr) << file.path;
        EXPECT_EQ(s->w, file.width) << file.path;
        EXPECT_EQ(s->h, file.height) << file.path;
        // Same colour layout as the window, so a blit copies or blends without converting.
        EXPECT_EQ(s->format->Rmask, sdl.surface()->format->Rmask) << file.path;
        EXPECT_EQ(s->format->Gmask, sdl.surface()->format->Gmask) << file.path;
        EXPECT_EQ(s->format->Bmask, sdl.surface()->format->Bmask) << file.path;
        const bool png = std::string(file.path).ends_with(".png");
        EXPECT_EQ(SDL_ISPIXELFORMAT_ALPHA(s->format->format), png) << file.path;
        if (!png) {
            EXPECT_EQ(s->format->format, window);
        }
    }
    SDL_Surface* white = SdlPlatform::surface_of(assets.WHITE_STONE);
    std::set<std::tuple<int, int, int, int>> colours;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const SDL_Color p = pixel_at(white, x, y);
            colours.insert({p.r, p.g, p.b, p.a});
        }
    }
    EXPECT_EQ(colours.size(), 2u) << "nearest-pixel scaling keeps exactly the source's colours";
    EXPECT_EQ(pixel_at(white, 0, 0).a, 255);
    EXPECT_EQ(pixel_at(white, 99, 0).a, 0);
    EXPECT_EQ(pixel_at(white, 49, 49).a, 255);
    EXPECT_EQ(pixel_at(white, 50, 49).a, 0);
}

struct BadStart {
    const char* name;
    void (*arrange)();
    const char* named_file;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadStart& c, std::ostream* out) {
    *out << c.name;
}

void write_text(const char* path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const BadStart BAD_STARTS[] = {
    {"MissingFolder", [] { std::filesystem::remove_all("images"); }, "images/BlackGoStone.png"},
    {"EmptyFile", [] { write_text("images/RedGoStone.png", ""); }, "images/RedGoStone.png"},
    {"TextFile", [] { write_text("images/Remove.png", "not a picture\n"); }, "images/Remove.png"},
    {"TruncatedPng", [] { std::filesystem::resize_file("images/BlackWins.png", 60); },
     "images/BlackWins.png"},
    {"MissingJpeg", [] { std::filesystem::remove("images/wood.jpg"); }, "images/wood.jpg"},
};

class BadStartTest : public SdlTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(BadStartTest, StopsWithOneLineNamingTheFile) {
    write_images();
    GetParam().arrange();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(startup(sdl));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string prefix = std::string("quillane: cannot load ") + GetParam().named_file + ": ";
    EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
    EXPECT_GT(err.size(), prefix.size() + 1) << "the decoder's reason follows the name";
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(sdl.window(), nullptr) << "the window is closed again";
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL is shut down";
}

INSTANTIATE_TEST_SUITE_P(Images, BadStartTest, ::testing::ValuesIn(BAD_STARTS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlTest, AJpegUnderAPngNameStillPlays) {
    write_images();
    SDL_Surface* s = solid(100, 100, STONE);
    ASSERT_EQ(IMG_SaveJPG(s, "images/BlackGoStone.png", 95), 0);
    SDL_FreeSurface(s);
    ASSERT_TRUE(startup(sdl));
    EXPECT_EQ(assets.BLACK_STONE.width, 100);
}

TEST_F(SdlTest, PressesCarryWhereTheyWereMadeAndTheHeldPointerWins) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    for (auto [x, y] : {std::pair{100, 450}, {312, 62}}) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = SDL_PRESSED;
        event.button.x = x;
        event.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    SDL_WarpMouseInWindow(sdl.window(), 700, 480);  // where the pointer went afterwards

    std::vector<Event> presses;
    for (const Event& event : sdl.fetch_events(0)) {
        if (event.kind == EventKind::mouse_press) {
            presses.push_back(event);
        }
    }
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].at, (Position{100, 450}));
    EXPECT_EQ(presses[1].at, (Position{312, 62}));

    EXPECT_EQ(sdl.pointer_position(), (Position{700, 480}));
    sdl.hold_pointer(presses[1].at);
    EXPECT_EQ(sdl.pointer_position(), (Position{312, 62}));
    sdl.hold_pointer(std::nullopt);
    EXPECT_EQ(sdl.pointer_position(), (Position{700, 480}));
}

TEST_F(SdlTest, ATimedFetchComesBackEmptyWhenNothingHappens) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    sdl.fetch_events(0);  // whatever opening the window queued
    std::vector<Event> batch = sdl.fetch_events(20);
    for (const Event& event : batch) {
        EXPECT_NE(event.kind, EventKind::mouse_press);
        EXPECT_NE(event.kind, EventKind::quit);
    }
}

}  // namespace
}  // namespace quillane::testing
