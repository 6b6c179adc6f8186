// A whole game through SDL's headless driver: real events, real pointer, real frames.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "game/loop.hpp"
#include "game/startup.hpp"
#include "layout_points.hpp"
#include "sdl_fixture.hpp"

namespace quillane::testing {
namespace {

// The real SDL platform, except that before each wait it moves SDL's pointer and queues the next
// scripted press, as a player's hand would between two frames.
class ScriptedSdl final : public Platform {
public:
    explicit ScriptedSdl(SdlPlatform& sdl) : sdl_(sdl) {}

    std::deque<Position> presses;
    int frames = 0;
    bool ran_out = false;

    bool initialise() override { return sdl_.initialise(); }
    bool open_window(int w, int h, const std::string& caption) override {
        return sdl_.open_window(w, h, caption);
    }
    Image load_image(const std::string& path) override { return sdl_.load_image(path); }
    Image scale_image(const Image& image, int w, int h) override {
        return sdl_.scale_image(image, w, h);
    }
    void fill(Color c) override { sdl_.fill(c); }
    void draw_line(Color c, int x1, int y1, int x2, int y2, int w) override {
        sdl_.draw_line(c, x1, y1, x2, y2, w);
    }
    void draw_picture(const Image& image, int x, int y) override { sdl_.draw_picture(image, x, y); }
    void present() override {
        ++frames;
        sdl_.present();
    }
    std::vector<Event> fetch_events(int timeout_ms) override {
        SDL_Event event{};
        if (presses.empty()) {
            ran_out = true;  // the game wanted more than the script had: close it
            event.type = SDL_QUIT;
        } else {
            const Position p = presses.front();
            presses.pop_front();
            SDL_WarpMouseInWindow(sdl_.window(), int(p.x), int(p.y));
            event.type = SDL_MOUSEBUTTONDOWN;
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = SDL_PRESSED;
            event.button.x = int(p.x);
            event.button.y = int(p.y);
        }
        SDL_PushEvent(&event);
        return sdl_.fetch_events(timeout_ms);
    }
    Position pointer_position() override { return sdl_.pointer_position(); }
    void hold_pointer(std::optional<Position> at) override { sdl_.hold_pointer(at); }
    void shut_down() override {
        last_frame_ = SDL_ConvertSurface(sdl_.surface(), sdl_.surface()->format, 0);
        sdl_.shut_down();
    }
    std::string error() override { return sdl_.error(); }

    // A copy of the window as it was when the game shut down.
    SDL_Surface* last_frame() const { return last_frame_; }
    ~ScriptedSdl() override { SDL_FreeSurface(last_frame_); }

private:
    SdlPlatform& sdl_;
    SDL_Surface* last_frame_ = nullptr;
};

TEST_F(SdlTest, WholeGameFromFirstStoneToTheEndScreen) {
    write_images();
    ScriptedSdl scripted(sdl);
    ASSERT_TRUE(startup(scripted));
    const Position end_turn = END;
    // Black builds column 0 (red stones go to column 3); white answers in column 1 with
    // three red stones once, then with its own stone and a red one.
    scripted.presses = {
        cell(0, 0), cell(0, 3), end_turn,                          // black
        NEUTRAL,    cell(0, 1), cell(1, 1), cell(2, 1), end_turn,  // white: three reds
        cell(1, 0), cell(1, 3), end_turn,                          // black
        cell(3, 2), cell(2, 2), cell(2, 2), end_turn,              // white; third is refused
        cell(2, 0), cell(2, 3), end_turn,                          // black
        REMOVE,     cell(0, 3), cell(0, 3), end_turn,              // white removes twice
        cell(3, 0),                                                // black wins column 0
        {600, 300},                                                // the end screen's press
    };
    // Every reading of the clock finds the end screen shown long enough.
    const Clock late = [t = std::chrono::steady_clock::time_point{}]() mutable {
        return t += END_SCREEN_WAIT;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(main(nullptr, late), 0);
    const std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(scripted.ran_out) << "the game must end on the end screen's press";
    EXPECT_TRUE(scripted.presses.empty());
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    const std::string end = "(25, 425, 200, 50)\nend turn\n";
    EXPECT_EQ(console, end + "(25, 237, 200, 50)\nneutral\n" + end + end + end + end +
                           "(25, 300, 200, 50)\nremove\n" + end);
    // One frame for the start, one per batch of play, then the end screen's first frame.
    EXPECT_EQ(scripted.frames, 1 + 23 + 1);

    SDL_Surface* frame = scripted.last_frame();
    ASSERT_NE(frame, nullptr);
    // Half-transparent green over the wood: about (74, 145, 19).
    const SDL_Color overlay = pixel_at(frame, 600, 250);
    EXPECT_NEAR(overlay.r, 74, 8) << "the winner's picture lies over the board";
    EXPECT_NEAR(overlay.g, 145, 8);
    EXPECT_NEAR(overlay.b, 19, 8);
    EXPECT_EQ(pixel_at(frame, 249, 10).r, 125) << "the last frame of play stays around it";
    const SDL_Color stone = pixel_at(frame, 262, 434);  // bottom-left cell, outside the picture
    EXPECT_EQ(stone.r, STONE.r);
}

}  // namespace
}  // namespace quillane::testing
