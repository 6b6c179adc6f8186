// Tests of the SDL platform under the headless video driver: real pixels and real image files.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <fstream>
#include <set>
#include <tuple>

#include "game/loop.hpp"
#include "game/startup.hpp"
#include "hostile_pictures.hpp"
#include "sdl_fixture.hpp"

namespace quillane::testing {
namespace {

// Alpha is ignored, and the tolerance applies to each channel separately; by default the match is
// exact.
bool same_rgb(SDL_Color a, SDL_Color b, int tolerance = 0) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// to_string prints the channels as numbers, where streaming a Uint8 directly would print a
// character.
std::string show(SDL_Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

constexpr SDL_Color TAN_PIXEL{255, 220, 110, 255};
constexpr SDL_Color GRAY_PIXEL{125, 125, 125, 255};

TEST_F(SdlTest, FirstFrameHasTanPanelButtonsAndWoodOverTheGrid) {
    // startup loads the pictures from the images folder of the test's temporary directory, so they
    // have to be written first.
    write_images();
    ASSERT_TRUE(startup(sdl));
    new_game();
    render();
    SDL_Surface* frame = sdl.surface();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->w, 750);
    ASSERT_EQ(frame->h, 500);

    EXPECT_TRUE(same_rgb(pixel_at(frame, 5, 5), TAN_PIXEL));
    // One pixel left of the buttons, which begin at x = 25; the next point, x = 248, is one pixel
    // left of the visible grid line at 249.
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
        // The first two points are opposite corners inside the button: 25 + 200 - 1 = 224 and top
        // + 49. The three after them lie one pixel beyond its right, upper and lower edges, so a
        // shift or a wrong size by a single pixel fails.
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
    // The stone and the notice are set in the state directly; render needs no press to have
    // happened.
    state.images.put(centres[0][0], assets.RED_STONE);
    state.out_of_moves = true;
    render();
    SDL_Surface* frame = sdl.surface();
    // Stone square: (262, 12) to (361, 111); the overlay (313, 63) .. (687, 437) is half green.
    EXPECT_TRUE(same_rgb(pixel_at(frame, 262, 12), STONE));
    // One pixel up and left of the overlay's corner at (313, 63), so the stone shows here
    // unblended.
    EXPECT_TRUE(same_rgb(pixel_at(frame, 312, 62), STONE));
    const SDL_Color over_stone = pixel_at(frame, 320, 70);
    // Alpha 128 weighs the overlay by 128/255 and the stone by 127/255. Red is 200 * 127 / 255 =
    // 99, green (30 * 127 + 200 * 128) / 255 = 115 and blue 30 * 127 / 255 = 14; the tolerance of
    // 3 below allows for the blitter's rounding.
    const SDL_Color expected_over_stone{(200 * 127 + 0 * 128) / 255, (30 * 127 + 200 * 128) / 255,
                                        (30 * 127) / 255, 255};
    EXPECT_TRUE(same_rgb(over_stone, expected_over_stone, 3)) << show(over_stone);
    EXPECT_TRUE(same_rgb(pixel_at(frame, 312, 62), STONE)) << "outside the overlay";
    EXPECT_TRUE(same_rgb(pixel_at(frame, 100, 200), BUTTON)) << "the panel stays uncovered";
}

TEST_F(SdlTest, PicturesAreConvertedOnceToTheWindowLayoutAndScaledWithoutSmoothing) {
    // All the pictures are written first, then the white stone is overwritten; the other order
    // would lose the checkerboard.
    write_images();
    // The white stone becomes a 2 x 2 checkerboard: a smoothing scale would invent new colours.
    SDL_Surface* checker = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_RGBA32);
    const Uint32 on = SDL_MapRGBA(checker->format, 255, 255, 255, 255);
    const Uint32 off = SDL_MapRGBA(checker->format, 0, 0, 0, 0);
    // a and b are the diagonal from the top left, painted opaque white; c and d are the other two
    // pixels, fully transparent.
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
        // slot is a pointer to a member of Assets, so the loop reaches each picture through the
        // same table that names its file and size.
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
        // PNG pictures must keep an alpha channel for blending, while JPEG ones must have none.
        EXPECT_EQ(SDL_ISPIXELFORMAT_ALPHA(s->format->format), png) << file.path;
        // Opaque pictures can share the window's exact format. PNG ones cannot, as the window's
        // format has no alpha, so for them only the colour masks are compared.
        if (!png) {
            EXPECT_EQ(s->format->format, window);
        }
    }
    SDL_Surface* white = SdlPlatform::surface_of(assets.WHITE_STONE);
    // Alpha is part of the key, so a half-transparent edge pixel would count as a new colour too.
    std::set<std::tuple<int, int, int, int>> colours;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const SDL_Color p = pixel_at(white, x, y);
            colours.insert({p.r, p.g, p.b, p.a});
        }
    }
    EXPECT_EQ(colours.size(), 2u) << "nearest-pixel scaling keeps exactly the source's colours";
    // Each source pixel fills a 50 x 50 block of the 100 x 100 stone. Column 49 still comes from
    // source column 0 and column 50 from column 1, so the last two checks pin the exact seam
    // between opaque and transparent.
    EXPECT_EQ(pixel_at(white, 0, 0).a, 255);
    EXPECT_EQ(pixel_at(white, 99, 0).a, 0);
    EXPECT_EQ(pixel_at(white, 49, 49).a, 255);
    EXPECT_EQ(pixel_at(white, 50, 49).a, 0);
}

// One way to spoil the picture folder and the complaint that startup must print for it.
struct BadStart {
    const char* name;
    // Runs after the good pictures are written, with the temporary folder as the current one, so
    // paths are relative. A plain function pointer takes only lambdas that capture nothing.
    void (*arrange)();
    const char* named_file;
    const char* reason;  // how standard error goes on after the file's name
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadStart& c, std::ostream* out) {
    *out << c.name;
}

void write_text(const char* path, const std::string& text) {
    // Opening the stream empties an existing file, so the text replaces the picture whole. Binary
    // mode and the string's own length keep every byte, zeros included.
    std::ofstream(path, std::ios::binary) << text;
}

void replace_with_fifo(const char* path) {
    // mkfifo fails if the name is taken, so the picture has to go first.
    std::filesystem::remove(path);
    // A failed ASSERT in a helper leaves only the helper; the calling test carries on.
    ASSERT_EQ(mkfifo(path, 0644), 0);
}

void replace_with_socket(const char* path) {
    // bind creates the socket file itself and fails when the path already exists.
    std::filesystem::remove(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, about a hundred bytes, and a longer path would be cut. The
    // relative names used here fit where a full temporary path might not.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);  // the socket file stays
}

// Cuts a JPEG of the board, with enough detail to need most of its bytes, to its first half.
void write_half_a_jpeg(const char* path) {
    SDL_Surface* s = solid(500, 500, WOOD);
    // A coloured line on every third row keeps the picture from compressing to almost nothing.
    for (int y = 0; y < 500; y += 3) {
        const SDL_Rect line{0, y, 500, 1};
        SDL_FillRect(s, &line, SDL_MapRGBA(s->format, 20, Uint8(y % 256), 200, 255));
    }
    ASSERT_EQ(IMG_SaveJPG(s, path, 90), 0);
    SDL_FreeSurface(s);
    // The start of the file, with the header, stays intact and the pixel data stops early, so the
    // loader meets the damage only while decoding.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// Most rows spoil one file and leave the rest good. MissingFolder takes away all of them, yet one
// file is named, because startup stops at the first that fails. The size rows stand one pixel over
// the bound of 2048 in one direction, or claim far more than it in both.
const BadStart BAD_STARTS[] = {
    {"MissingFolder", [] { std::filesystem::remove_all("images"); }, "images/BlackGoStone.png",
     "No such file or directory"},
    {"EmptyFile", [] { write_text("images/RedGoStone.png", ""); }, "images/RedGoStone.png",
     "the file is empty"},
    {"TextFile", [] { write_text("images/Remove.png", "not a picture\n"); }, "images/Remove.png",
     "not a PNG or JPEG picture"},
    {"BmpFile",
     [] {
         // A sound picture in another format under a .png name: the refusal has to come from the
         // content, not the name.
         SDL_Surface* s = solid(200, 50, BUTTON);
         SDL_SaveBMP(s, "images/EndTurn.png");
         SDL_FreeSurface(s);
     },
     "images/EndTurn.png", "not a PNG or JPEG picture"},
    {"TruncatedPng", [] { std::filesystem::resize_file("images/BlackWins.png", 60); },
     "images/BlackWins.png", "Error reading the PNG file."},
    {"MissingJpeg", [] { std::filesystem::remove("images/wood.jpg"); }, "images/wood.jpg",
     "No such file or directory"},
    {"Fifo", [] { replace_with_fifo("images/wood.jpg"); }, "images/wood.jpg",
     "not a regular file (a FIFO)"},
    {"Socket", [] { replace_with_socket("images/RedButton.png"); }, "images/RedButton.png",
     "not a regular file (a socket)"},
    {"Folder",
     [] {
         // The file must go first, since a folder cannot be created under a name that a file
         // holds.
         std::filesystem::remove("images/WhiteWins.png");
         std::filesystem::create_directory("images/WhiteWins.png");
     },
     "images/WhiteWins.png", "not a regular file (a folder)"},
    {"PngClaiming65535Square",
     [] { write_text("images/BlackGoStone.png", png_claiming(65535, 65535)); },
     "images/BlackGoStone.png", "picture is 65535 × 65535, larger than 2048 × 2048"},
    {"PngOnePixelTooWide", [] { write_text("images/Remove.png", png_of_zeros(2049, 2)); },
     "images/Remove.png", "picture is 2049 × 2, larger than 2048 × 2048"},
    {"PngOnePixelTooHigh", [] { write_text("images/OutOfMoves.png", png_of_zeros(2, 2049)); },
     "images/OutOfMoves.png", "picture is 2 × 2049, larger than 2048 × 2048"},
    {"JpegClaiming30000Square", [] { write_text("images/wood.jpg", jpeg_claiming(30000, 30000)); },
     "images/wood.jpg", "picture is 30000 × 30000, larger than 2048 × 2048"},
    {"TruncatedJpeg", [] { write_half_a_jpeg("images/wood.jpg"); }, "images/wood.jpg",
     "damaged JPEG picture: Premature end of JPEG file"},
    {"CmykJpeg", [] { write_text("images/wood.jpg", flat_jpeg(250, 250, 4)); }, "images/wood.jpg",
     "CMYK JPEG pictures are not supported"},
};

class BadStartTest : public SdlTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(BadStartTest, StopsWithOneLineNamingTheFileAndWhy) {
    write_images();
    // The damage has to follow write_images, which would otherwise put good pictures back.
    // Capturing begins after it, so only startup's own output is judged.
    GetParam().arrange();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(startup(sdl));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string start =
        std::string("quillane: cannot load ") + GetParam().named_file + ": " + GetParam().reason;
    // Only the beginning is compared, because more text may follow the reason; the newline count
    // below still holds the whole message to one line.
    EXPECT_EQ(err.substr(0, start.size()), start);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(sdl.window(), nullptr) << "the window is closed again";
    // SDL_WasInit returns the mask of running subsystems, so 0 means that video was really closed,
    // not just the window.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL is shut down";
}

INSTANTIATE_TEST_SUITE_P(Images, BadStartTest, ::testing::ValuesIn(BAD_STARTS),
                         [](const auto& info) { return std::string(info.param.name); });

// At the bound, and in the formats and colours a picture may come in, pictures still load.
TEST_F(SdlTest, PicturesUpToTheBoundAndInGreyOrRgbLoad) {
    // Writes the full set, of which the next four lines replace some; the others are needed for
    // startup to succeed.
    write_images();
    // Exactly 2048 in one direction is still allowed; the bad starts use 2049.
    std::ofstream("images/Remove.png", std::ios::binary) << png_of_zeros(2048, 2);
    std::ofstream("images/EndTurn.png", std::ios::binary) << png_of_zeros(2, 2048);
    // The last argument is the number of colour components: 1 gives grey and 3 RGB, while 4 is the
    // CMYK picture that the bad starts expect to be refused.
    std::ofstream("images/wood.jpg", std::ios::binary) << flat_jpeg(250, 250, 1);
    std::ofstream("images/BlackGoStone.png", std::ios::binary) << flat_jpeg(50, 50, 3);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(startup(sdl));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The 2048 pixel wide source has been scaled to the button's display width, and the 250 pixel
    // wood below to 500.
    EXPECT_EQ(assets.Remove.width, 200);
    EXPECT_EQ(assets.BACKGROUND.width, 500);
    // The grey JPEG is drawn grey, the RGB one in its own colours (give or take the compression).
    const SDL_Color grey = pixel_at(SdlPlatform::surface_of(assets.BACKGROUND), 10, 10);
    EXPECT_NEAR(grey.r, 120, 3);
    EXPECT_NEAR(grey.g, 120, 3);
    EXPECT_NEAR(grey.b, 120, 3);
    const SDL_Color rgb = pixel_at(SdlPlatform::surface_of(assets.BLACK_STONE), 50, 50);
    EXPECT_NEAR(rgb.r, 120, 8);
    EXPECT_NEAR(rgb.g, 160, 8);
    EXPECT_NEAR(rgb.b, 200, 8);
}

TEST_F(SdlTest, AJpegUnderAPngNameStillPlays) {
    write_images();
    SDL_Surface* s = solid(100, 100, STONE);
    // The bytes are JPEG although the name ends in .png, so the load succeeds only if the format
    // is taken from the content.
    ASSERT_EQ(IMG_SaveJPG(s, "images/BlackGoStone.png", 95), 0);
    SDL_FreeSurface(s);
    ASSERT_TRUE(startup(sdl));
    EXPECT_EQ(assets.BLACK_STONE.width, 100);
}

TEST_F(SdlTest, PressesCarryWhereTheyWereMadeAndTheHeldPointerWins) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    // Both presses are queued before anything is fetched, so they arrive in one batch while the
    // pointer can be in only one place. That is why each event must carry its own position.
    for (auto [x, y] : {std::pair{100, 450}, {312, 62}}) {
        SDL_Event event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = SDL_PRESSED;
        event.button.x = x;
        event.button.y = y;
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative number on failure.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    SDL_WarpMouseInWindow(sdl.window(), 700, 480);  // where the pointer went afterwards

    std::vector<Event> presses;
    // Opening the window and moving the pointer may queue events of their own, so the presses are
    // picked out by kind before they are counted.
    for (const Event& event : sdl.fetch_events(0)) {
        if (event.kind == EventKind::mouse_press) {
            presses.push_back(event);
        }
    }
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].at, (Position{100, 450}));
    EXPECT_EQ(presses[1].at, (Position{312, 62}));

    // With nothing held the live pointer is reported; a held position replaces it until nullopt
    // releases it. A batch's presses can thus be handled one by one, each at its own place.
    EXPECT_EQ(sdl.pointer_position(), (Position{700, 480}));
    sdl.hold_pointer(presses[1].at);
    EXPECT_EQ(sdl.pointer_position(), (Position{312, 62}));
    sdl.hold_pointer(std::nullopt);
    EXPECT_EQ(sdl.pointer_position(), (Position{700, 480}));
}

// Sets an environment variable, or unsets it for nullptr, until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because the setenv or unsetenv below may invalidate the memory
            // that getenv points to.
            old_ = old;
        }
        // The final 1 makes setenv overwrite an existing value.
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // A copy would restore the variable a second time, when its own scope ended.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // A variable that was unset before is unset again, not left as an empty string; the optional
    // keeps the two apart.
    ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(SdlTest, WithoutADisplayItStopsRatherThanRunUnseenUnlessTheDriverWasChosen) {
    write_images();
    // SetUp chose the dummy driver, so three things have to be cleared: both display variables
    // here and, in the inner scope, the driver's name. Each gets its old value back when its scope
    // ends.
    ScopedEnvironment no_x("DISPLAY", nullptr);
    ScopedEnvironment no_wayland("WAYLAND_DISPLAY", nullptr);
    {
        // SDL would fall back to its offscreen driver, which shows nothing.
        ScopedEnvironment no_choice("SDL_VIDEODRIVER", nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(startup(sdl));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "quillane: cannot start the video system: no display to show the window on "
                  "(DISPLAY is not set)\n");
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL is shut down";
    }
    // Asked for by name, the same driver serves, as the dummy one serves these tests.
    ScopedEnvironment chosen("SDL_VIDEODRIVER", "offscreen");
    // The same platform object starts again after its failed attempt, so a refused start must
    // leave it fit for another.
    ASSERT_TRUE(startup(sdl));
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    EXPECT_EQ(assets.BACKGROUND.width, 500);
}

TEST_F(SdlTest, ATimedFetchComesBackEmptyWhenNothingHappens) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    sdl.fetch_events(0);  // whatever opening the window queued
    // Waits at most 20 ms. Window events may still turn up in the batch, so the checks rule out
    // presses and quits instead of asking for an empty one.
    std::vector<Event> batch = sdl.fetch_events(20);
    for (const Event& event : batch) {
        EXPECT_NE(event.kind, EventKind::mouse_press);
        EXPECT_NE(event.kind, EventKind::quit);
    }
}

// The pixels of a rectangle of the frame that differ from `background`.
int differing(SDL_Surface* frame, SDL_Rect box, SDL_Color background) {
    int n = 0;
    // The box must lie inside the frame, since pixel_at reads memory without checking bounds.
    for (int y = box.y; y < box.y + box.h; ++y) {
        for (int x = box.x; x < box.x + box.w; ++x) {
            // Adds 1 for each pixel that differs at all, so faint edge pixels of a letter count as
            // well.
            n += !same_rgb(pixel_at(frame, x, y), background);
        }
    }
    return n;
}

TEST_F(SdlTest, WordsAreDrawnInTheirInkWhereAskedAndMeasured) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    // A plain white ground makes any pixel that is not white count as ink.
    sdl.fill(Color{255, 255, 255});
    // Measured before drawing, then used as the edge of the box below, so measuring and drawing
    // have to agree.
    const int width = sdl.text_width("Black to move", 24);
    EXPECT_GT(width, sdl.text_width("Black", 24));
    EXPECT_GT(sdl.text_width("Black", 24), 0);
    EXPECT_GT(sdl.text_width("Black", 48), sdl.text_width("Black", 24));
    sdl.draw_text("Black to move", 100, 100, 24, Color{0, 0, 0});
    SDL_Surface* frame = sdl.surface();
    constexpr SDL_Color WHITE{255, 255, 255, 255};
    // Ink inside the line's box (some of it fully black), none outside it.
    EXPECT_GT(differing(frame, {100, 100, width, 30}, WHITE), 100);
    int black = 0;
    for (int y = 100; y < 130; ++y) {
        for (int x = 100; x < 100 + width; ++x) {
            // Letter edges may be blended with the ground; this counts only pixels within 10 of
            // pure black, so text drawn wholly in a paler ink would fail.
            black += same_rgb(pixel_at(frame, x, y), SDL_Color{0, 0, 0, 255}, 10);
        }
    }
    EXPECT_GT(black, 20);
    // Rows 0 to 98, across the whole width: nothing may reach above the line's top at y = 100.
    EXPECT_EQ(differing(frame, {0, 0, 750, 99}, WHITE), 0);
    EXPECT_EQ(differing(frame, {100 + width + 1, 100, 100, 30}, WHITE), 0);
    // Drawn again from what was rendered before, the same pixels.
    sdl.fill(Color{255, 255, 255});
    // The fill has wiped the first drawing, so the ink found below can only come from this second
    // call.
    sdl.draw_text("Black to move", 100, 100, 24, Color{0, 0, 0});
    EXPECT_EQ(differing(frame, {0, 0, 750, 99}, WHITE), 0);
    EXPECT_GT(differing(frame, {100, 100, width, 30}, WHITE), 100);
}

TEST_F(SdlTest, ARectangleIsOpaqueOrBlendedByItsAlpha) {
    write_images();
    ASSERT_TRUE(startup(sdl));
    sdl.fill(Color{200, 100, 0});
    sdl.fill_rect(Color{0, 0, 0}, 10, 10, 20, 20, 255);
    // Alpha 128 leaves 127/255 of the ground: red 200 * 127 / 255 and blue 200 * 128 / 255 both
    // come to about 100, and green 100 * 127 / 255 to about 50.
    sdl.fill_rect(Color{0, 0, 200}, 50, 10, 20, 20, 128);
    // Off the window's edge: clipped, not a crash.
    sdl.fill_rect(Color{0, 0, 0}, 740, 490, 50, 50, 100);
    SDL_Surface* frame = sdl.surface();
    EXPECT_TRUE(same_rgb(pixel_at(frame, 15, 15), SDL_Color{0, 0, 0, 255}));
    EXPECT_TRUE(same_rgb(pixel_at(frame, 55, 15), SDL_Color{100, 50, 100, 255}, 2))
        << show(pixel_at(frame, 55, 15));
    // One pixel before the first rectangle's corner, and on the next line one pixel past its end:
    // from 10 with size 20 it covers 10 to 29.
    EXPECT_TRUE(same_rgb(pixel_at(frame, 9, 9), SDL_Color{200, 100, 0, 255}));
    EXPECT_TRUE(same_rgb(pixel_at(frame, 30, 30), SDL_Color{200, 100, 0, 255}));
}

// A font that cannot be had (missing, or a FIFO that would never be written) leaves the words out,
// says why once, and the game goes on.
TEST_F(SdlTest, WithoutItsFontTheWindowGoesOnWithoutWords) {
    write_images();
    // Lies in the test's temporary folder, so TearDown removes it along with the pictures.
    const std::string fifo = std::filesystem::current_path() / "font-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& font : {std::string("/nonexistent/font.ttf"), fifo}) {
        // A new platform for each font, as the complaint is made once per platform and both rounds
        // expect to see it.
        SdlPlatform other;
        // Set before the platform starts and kept until its words have been asked for, so it holds
        // whenever the font is looked up.
        setenv("QUILLANE_FONT", font.c_str(), 1);
        ASSERT_TRUE(startup(other));
        other.fill(Color{255, 255, 255});
        ::testing::internal::CaptureStderr();
        other.draw_text("Black to move", 100, 100, 24, Color{0, 0, 0});
        // Measuring gives 0 without a font, so layout that relies on widths still gets a number.
        EXPECT_EQ(other.text_width("Black to move", 24), 0);
        // A second size, 30 after 24, must not bring a second complaint; the count below covers
        // all three calls.
        other.draw_text("White to move", 100, 100, 30, Color{0, 0, 0});
        const std::string said = ::testing::internal::GetCapturedStderr();
        unsetenv("QUILLANE_FONT");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The message has to name the font that was tried, which differs between the two rounds.
        EXPECT_NE(said.find("quillane: cannot draw words in the window: the font " + font),
                  std::string::npos)
            << said;
        EXPECT_EQ(differing(other.surface(), {0, 0, 750, 500}, SDL_Color{255, 255, 255, 255}), 0);
        // TearDown shuts down only the fixture's own platform, so this one has to be closed here,
        // before the next round starts another.
        other.shut_down();
    }
}

}  // namespace
}  // namespace quillane::testing
