// The platform operations carried out with SDL2 and SDL2_image.
#pragma once

#include <SDL.h>

#include <memory>
#include <mutex>

#include "game/platform.hpp"

namespace quillane {

// Not final: the browser build derives its platform from this one (src/web/web_platform.hpp).
class SdlPlatform : public Platform {
public:
    SdlPlatform() = default;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;
    ~SdlPlatform() override { shut_down(); }

    bool initialise() override;
    bool open_window(int width, int height, const std::string& caption) override;
    Image load_image(const std::string& path) override;
    Image scale_image(const Image& image, int width, int height) override;
    void fill(Color color) override;
    void draw_line(Color color, int x1, int y1, int x2, int y2, int width) override;
    void draw_picture(const Image& image, int x, int y) override;
    void present() override;
    std::vector<Event> fetch_events(int timeout_ms) override;
    Position pointer_position() override;
    void hold_pointer(std::optional<Position> at) override;
    void shut_down() override;
    void set_caption(const std::string& caption) override;
    // Once the keyboard has been used, the game's words go before the caption in the window's
    // title; until then they are left.
    void announce(const std::string& words, bool game_over) override;
    void say(const std::string& words) override;
    void wake() override;
    void fill_rect(Color color, int x, int y, int width, int height, std::uint8_t alpha) override;
    // Text is the desktop's (sdl_text.cpp, SDL2_ttf); the page draws none (browser_text.cpp).
    void draw_text(const std::string& text, int x, int y, int size, Color color) override;
    int text_width(const std::string& text, int size) override;
    void copy_text(const std::string& text) override;
    std::string error() override;

    // The surface every frame is drawn on; tests read its pixels.
    SDL_Surface* surface() const { return surface_; }
    SDL_Window* window() const { return window_; }

    // The SDL surface behind a picture made by this platform.
    static SDL_Surface* surface_of(const Image& image) {
        return static_cast<SDL_Surface*>(image.pixels.get());
    }

private:
    Image wrap(SDL_Surface* surface, const std::string& name) const;
    SDL_Surface* canvas();
    // Says once that the window went away behind the game's back, and yields a close.
    std::vector<Event> window_lost();
    void show_caption(const std::string& caption);

    bool initialised_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    std::optional<Position> held_;
    bool said_window_lost_ = false;
    std::string caption_;     // the title, before any words of the game's
    bool keys_used_ = false;  // a key of the game's (or F1) has been pressed
    // wake() comes from other threads: it pushes only while SDL is up, never into a closed queue.
    std::mutex wake_mutex_;
    Uint32 wake_event_ = static_cast<Uint32>(-1);
    std::string error_;
    // The font, opened at its first use, one handle a size: the game at one screen draws no text
    // and so never loads it. Released by shut_down.
    struct Fonts;
    std::shared_ptr<Fonts> fonts_;
};

}  // namespace quillane
