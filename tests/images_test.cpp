// Checks the committed game pictures load with SDL2_image at their drawn sizes and transparency.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace {

// What a picture's alpha must look like where the game draws it.
enum class Alpha {
    Opaque,       // covers its whole rectangle: buttons and the board
    Disc,         // a stone: transparent corners, opaque middle
    Translucent,  // a panel over the board: transparent corners, opaque text, see-through panel
};

struct Picture {
    const char* file;
    int width;
    int height;
    bool jpeg;
    Alpha alpha;
};

std::ostream& operator<<(std::ostream& os, const Picture& p) {
    return os << p.file;
}

const Picture kPictures[] = {
    {"BlackGoStone.png", 100, 100, false, Alpha::Disc},
    {"WhiteGoStone.png", 100, 100, false, Alpha::Disc},
    {"RedGoStone.png", 100, 100, false, Alpha::Disc},
    {"BlackButton.png", 200, 50, false, Alpha::Opaque},
    {"WhiteButton.png", 200, 50, false, Alpha::Opaque},
    {"RedButton.png", 200, 50, false, Alpha::Opaque},
    {"Remove.png", 200, 50, false, Alpha::Opaque},
    {"EndTurn.png", 200, 50, false, Alpha::Opaque},
    {"wood.jpg", 500, 500, true, Alpha::Opaque},
    {"BlackWins.png", 375, 375, false, Alpha::Translucent},
    {"WhiteWins.png", 375, 375, false, Alpha::Translucent},
    {"OutOfMoves.png", 375, 375, false, Alpha::Translucent},
};

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

struct RWopsDeleter {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using RWops = std::unique_ptr<SDL_RWops, RWopsDeleter>;

std::string PathOf(const Picture& p) {
    return std::string(QUILLANE_IMAGES_DIR) + "/" + p.file;
}

// The picture in one known layout, so pixels can be read the same way whatever the file held.
Surface LoadRgba(const Picture& p) {
    Surface loaded(IMG_Load(PathOf(p).c_str()));
    if (!loaded) {
        return nullptr;
    }
    return Surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

struct Rgba {
    std::uint8_t r, g, b, a;
};

Rgba PixelAt(const SDL_Surface* s, int x, int y) {
    const auto* row = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch;
    const std::uint8_t* px = row + x * 4;
    return {px[0], px[1], px[2], px[3]};
}

class ImagesTest : public ::testing::TestWithParam<Picture> {
protected:
    static void SetUpTestSuite() { ASSERT_NE(IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG), 0); }
    static void TearDownTestSuite() { IMG_Quit(); }
};

TEST_P(ImagesTest, LoadsAtItsDrawnSize) {
    const Picture& p = GetParam();
    Surface s(IMG_Load(PathOf(p).c_str()));
    ASSERT_TRUE(s) << PathOf(p) << ": " << IMG_GetError();
    EXPECT_EQ(s->w, p.width);
    EXPECT_EQ(s->h, p.height);
}

TEST_P(ImagesTest, HasTheFormatItsNameSays) {
    const Picture& p = GetParam();
    RWops rw(SDL_RWFromFile(PathOf(p).c_str(), "rb"));
    ASSERT_TRUE(rw) << PathOf(p) << ": " << SDL_GetError();
    EXPECT_EQ(IMG_isJPG(rw.get()) != 0, p.jpeg);
    EXPECT_EQ(IMG_isPNG(rw.get()) != 0, !p.jpeg);
}

// PNGs carry per-pixel alpha even when opaque; the board is a plain colour JPEG.
TEST_P(ImagesTest, AlphaChannelExactlyInThePngs) {
    const Picture& p = GetParam();
    Surface s(IMG_Load(PathOf(p).c_str()));
    ASSERT_TRUE(s) << IMG_GetError();
    EXPECT_EQ(SDL_ISPIXELFORMAT_ALPHA(s->format->format), !p.jpeg)
        << SDL_GetPixelFormatName(s->format->format);
}

TEST_P(ImagesTest, TransparentExactlyWhereTheGameNeedsIt) {
    const Picture& p = GetParam();
    Surface s = LoadRgba(p);
    ASSERT_TRUE(s) << IMG_GetError() << SDL_GetError();
    ASSERT_EQ(SDL_LockSurface(s.get()), 0);

    long transparent = 0;
    long opaque = 0;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            const std::uint8_t a = PixelAt(s.get(), x, y).a;
            transparent += a == 0;
            opaque += a == 255;
        }
    }
    const long all = static_cast<long>(s->w) * s->h;
    const int right = s->w - 1;
    const int bottom = s->h - 1;
    const int corners[4][2] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};

    switch (p.alpha) {
        case Alpha::Opaque:
            EXPECT_EQ(opaque, all) << "some of the rectangle would let the window show through";
            break;
        case Alpha::Disc: {
            for (const auto& c : corners) {
                EXPECT_EQ(PixelAt(s.get(), c[0], c[1]).a, 0) << "corner " << c[0] << "," << c[1];
            }
            // The disc keeps a margin: nothing touches the middle of any edge.
            EXPECT_EQ(PixelAt(s.get(), s->w / 2, 0).a, 0);
            EXPECT_EQ(PixelAt(s.get(), 0, s->h / 2).a, 0);
            EXPECT_EQ(PixelAt(s.get(), s->w / 2, bottom).a, 0);
            EXPECT_EQ(PixelAt(s.get(), right, s->h / 2).a, 0);
            // A solid disc: the inner circle is fully opaque, about pi/4 of the square is covered.
            for (int d = -30; d <= 30; d += 10) {
                EXPECT_EQ(PixelAt(s.get(), s->w / 2 + d, s->h / 2).a, 255) << "dx " << d;
                EXPECT_EQ(PixelAt(s.get(), s->w / 2, s->h / 2 + d).a, 255) << "dy " << d;
            }
            const double covered = static_cast<double>(opaque) / static_cast<double>(all);
            EXPECT_GT(covered, 0.55);
            EXPECT_LT(covered, 0.78);
            break;
        }
        case Alpha::Translucent: {
            for (const auto& c : corners) {
                EXPECT_EQ(PixelAt(s.get(), c[0], c[1]).a, 0) << "corner " << c[0] << "," << c[1];
            }
            // Opaque text, and most of the sheet lets the board show: see-through or clear.
            EXPECT_GT(opaque, all / 100) << "no solid lettering";
            EXPECT_GT(all - opaque, all / 2) << "the board would be hidden";
            EXPECT_GT(transparent, 0);
            break;
        }
    }
    SDL_UnlockSurface(s.get());
}

INSTANTIATE_TEST_SUITE_P(Pictures, ImagesTest, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

struct Mean {
    double r = -1.0, g = -1.0, b = -1.0;
    double Luma() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

// The average colour of a stone's fully opaque pixels: what a player sees of it.
Mean MeanColour(const char* file) {
    const Picture p{file, 100, 100, false, Alpha::Disc};
    Surface s = LoadRgba(p);
    Mean m;
    if (!s || SDL_LockSurface(s.get()) != 0) {
        return m;
    }
    double r = 0.0, g = 0.0, b = 0.0;
    long n = 0;
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            const Rgba px = PixelAt(s.get(), x, y);
            if (px.a == 255) {
                r += px.r;
                g += px.g;
                b += px.b;
                ++n;
            }
        }
    }
    SDL_UnlockSurface(s.get());
    if (n > 0) {
        m = {r / static_cast<double>(n), g / static_cast<double>(n), b / static_cast<double>(n)};
    }
    return m;
}

// Brightness alone must set the stones apart too, for players who cannot tell red from the rest.
TEST(StonesTest, BlackDarkRedMiddleWhiteLight) {
    const Mean black = MeanColour("BlackGoStone.png");
    const Mean red = MeanColour("RedGoStone.png");
    const Mean white = MeanColour("WhiteGoStone.png");
    ASSERT_GE(black.r, 0.0);
    ASSERT_GE(red.r, 0.0);
    ASSERT_GE(white.r, 0.0);
    EXPECT_LT(black.Luma(), 60.0);
    EXPECT_GT(red.Luma(), black.Luma() + 30.0);
    EXPECT_GT(white.Luma(), red.Luma() + 60.0);
    EXPECT_GT(white.Luma(), 180.0);
}

TEST(StonesTest, RedIsRedTheOthersAreGrey) {
    const Mean red = MeanColour("RedGoStone.png");
    EXPECT_GT(red.r, 2.0 * red.g);
    EXPECT_GT(red.r, 2.0 * red.b);
    for (const char* file : {"BlackGoStone.png", "WhiteGoStone.png"}) {
        const Mean m = MeanColour(file);
        ASSERT_GE(m.r, 0.0) << file;
        EXPECT_LT(m.r - m.b, 16.0) << file;
        EXPECT_LT(m.g - m.b, 16.0) << file;
    }
}

// The desktop icons that packaging installs: square, with see-through corners around the tile.
class IconsTest : public ::testing::TestWithParam<int> {};

TEST_P(IconsTest, SquareWithAlphaAndRoundedCorners) {
    const int size = GetParam();
    const std::string path =
        std::string(QUILLANE_ICONS_DIR) + "/quillane-" + std::to_string(size) + ".png";
    Surface loaded(IMG_Load(path.c_str()));
    ASSERT_TRUE(loaded) << path << ": " << IMG_GetError();
    EXPECT_EQ(loaded->w, size);
    EXPECT_EQ(loaded->h, size);
    EXPECT_TRUE(SDL_ISPIXELFORMAT_ALPHA(loaded->format->format));
    Surface s(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    ASSERT_TRUE(s) << SDL_GetError();
    ASSERT_EQ(SDL_LockSurface(s.get()), 0);
    EXPECT_EQ(PixelAt(s.get(), 0, 0).a, 0);
    EXPECT_EQ(PixelAt(s.get(), size - 1, size - 1).a, 0);
    EXPECT_EQ(PixelAt(s.get(), size / 2, size / 2).a, 255);
    SDL_UnlockSurface(s.get());
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconsTest, ::testing::Values(48, 64, 128, 256));

}  // namespace
