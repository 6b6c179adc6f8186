// The SDL2 platform: the window, drawing on its surface in software, events, and pictures read
// with SDL2_image.
#include "game/sdl/sdl_platform.hpp"

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "game/sdl/display_diagnosis.hpp"
#include "game/sdl/picture_check.hpp"
#include "game/sdl/picture_file.hpp"
#include "game/sdl/stderr_capture.hpp"
#include "game/sdl/x11_caption.hpp"
#include "game/sdl/x11_error_handlers.hpp"

namespace quillane {
namespace {

// Event kinds the game never looks at. Dropping them at the source keeps them from waking the
// loop, so moving the mouse over an idle game costs no redraws.
constexpr Uint32 IGNORED_EVENTS[] = {
    SDL_MOUSEMOTION,  SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,      SDL_KEYUP,
    SDL_TEXTINPUT,    SDL_TEXTEDITING,   SDL_FINGERDOWN,      SDL_FINGERUP,
    SDL_FINGERMOTION, SDL_KEYMAPCHANGED, SDL_CLIPBOARDUPDATE,
};

// The game's keys by where they sit on the keyboard, whatever its layout says they are. A key held
// down repeats only the arrows: a held Enter presses once.
Event key_of(const SDL_KeyboardEvent& event) {
    switch (event.keysym.scancode) {
        case SDL_SCANCODE_LEFT:
            return Event(Key::left);
        case SDL_SCANCODE_RIGHT:
            return Event(Key::right);
        case SDL_SCANCODE_UP:
            return Event(Key::up);
        case SDL_SCANCODE_DOWN:
            return Event(Key::down);
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return Event(event.repeat ? Key::other : Key::enter);
        case SDL_SCANCODE_SPACE:
            return Event(event.repeat ? Key::other : Key::space);
        case SDL_SCANCODE_ESCAPE:
            return Event(event.repeat ? Key::other : Key::escape);
        case SDL_SCANCODE_F1:
            return Event(event.repeat ? Key::other : Key::help);
        default:
            break;
    }
    // Letters by what the keyboard's layout prints on them, not by where they sit.
    const SDL_Keycode sym = event.keysym.sym;
    if (!event.repeat && ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9))) {
        return Event(Key::letter, static_cast<char>(sym));
    }
    return Event(Key::other);
}

// A 32-bit format with the window's colour layout plus an alpha channel, so that drawing a
// translucent picture onto the window blends without converting any pixel.
Uint32 with_alpha(Uint32 window_format) {
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (SDL_PixelFormatEnumToMasks(window_format, &bpp, &r, &g, &b, &a) && bpp == 32 && a == 0) {
        const Uint32 alpha = ~(r | g | b);
        const Uint32 format = SDL_MasksToPixelFormatEnum(32, r, g, b, alpha);
        if (format != SDL_PIXELFORMAT_UNKNOWN) {
            return format;
        }
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

// Video drivers that run without showing anything. SDL 2.26 falls back to `offscreen` when it
// cannot reach a display, and the game would then play on unseen, for ever; these drivers serve
// only when asked for by name through SDL_VIDEODRIVER, as tests do.
constexpr std::string_view INVISIBLE_DRIVERS[] = {"offscreen", "dummy", "evdev"};

bool invisible(const char* driver) {
    return driver == nullptr ||
           std::find(std::begin(INVISIBLE_DRIVERS), std::end(INVISIBLE_DRIVERS), driver) !=
               std::end(INVISIBLE_DRIVERS);
}

// A busy X server now and then turns a connection away. The pauses before each new try, growing,
// and short enough in all that a player who has no display is told so without a long wait.
constexpr Uint32 RETRY_PAUSES_MS[] = {50, 100, 200, 300};

}  // namespace

bool SdlPlatform::initialise() {
    handle_x_errors();
    // A press that gives the window focus is still a move.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Frames are drawn in software and change only when someone plays: hand them straight to the
    // window system instead of through an OpenGL texture, which would load a GL driver at start-up
    // and take much more memory for no visible gain. SDL_FRAMEBUFFER_ACCELERATION in the
    // environment still takes precedence.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool driver_chosen = chosen != nullptr && *chosen != '\0';
    const bool retry = display_named();
    for (std::size_t attempt = 0;; ++attempt) {
        StderrCapture chatter;
        // Only video: the joystick and audio subsystems slow start-up and wake the idle loop.
        const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
        const std::string said = chatter.finish();
        if (started != 0) {
            error_ = SDL_GetError();
            SDL_Quit();
            return false;
        }
        if (driver_chosen || !invisible(SDL_GetCurrentVideoDriver())) {
            if (!said.empty()) {
                std::fprintf(stderr, "quillane: %s\n", said.c_str());
            }
            break;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (!retry || attempt == std::size(RETRY_PAUSES_MS)) {
            error_ = why_no_display();
            SDL_Quit();
            return false;
        }
        SDL_Delay(RETRY_PAUSES_MS[attempt]);
    }
    {
        const std::lock_guard<std::mutex> lock(wake_mutex_);
        initialised_ = true;
        wake_event_ = SDL_RegisterEvents(1);
    }
    for (Uint32 type : IGNORED_EVENTS) {
        SDL_EventState(type, SDL_IGNORE);
    }
    return true;
}

bool SdlPlatform::open_window(int width, int height, const std::string& caption) {
    caption_ = caption;
    window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               width, height, 0);
    if (window_ == nullptr) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_StopTextInput();
    watch_window(window_);
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) {
        error_ = SDL_GetError();
        return false;
    }
    return true;
}

Image SdlPlatform::wrap(SDL_Surface* surface, const std::string& name) const {
    Image image;
    image.name = name;
    if (surface != nullptr) {
        image.width = surface->w;
        image.height = surface->h;
        image.pixels = std::shared_ptr<void>(
            surface, [](void* s) { SDL_FreeSurface(static_cast<SDL_Surface*>(s)); });
    }
    return image;
}

Image SdlPlatform::load_image(const std::string& path) {
    std::FILE* file = open_picture(path, error_);
    if (file == nullptr) {
        return {};
    }
    const PictureCheck check = check_picture(file);
    if (!check.problem.empty()) {
        std::fclose(file);
        error_ = check.problem;
        return {};
    }
    SDL_RWops* source = SDL_RWFromFP(file, SDL_TRUE);
    if (source == nullptr) {
        std::fclose(file);
        error_ = SDL_GetError();
        return {};
    }
    StderrCapture decoder;
    // Decoded as the format that was checked, never as any other SDL_image would recognise.
    SDL_Surface* loaded =
        IMG_LoadTyped_RW(source, 1, check.format == PictureFormat::png ? "PNG" : "JPG");
    const std::string complaints = decoder.finish();
    if (loaded == nullptr) {
        error_ = IMG_GetError();
        if (!complaints.empty()) {
            error_ += " (" + complaints + ")";
        }
        return {};
    }
    if (!complaints.empty()) {
        std::fprintf(stderr, "quillane: %s: %s\n", path.c_str(), complaints.c_str());
    }
    // Convert once, here, to the window's layout: pictures with transparency keep an alpha
    // channel and blend; opaque ones are copied straight.
    const bool translucent = SDL_ISPIXELFORMAT_ALPHA(loaded->format->format) ||
                             loaded->format->palette != nullptr ||
                             SDL_HasColorKey(loaded) == SDL_TRUE;
    const Uint32 target =
        translucent ? with_alpha(surface_->format->format) : surface_->format->format;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, target, 0);
    SDL_FreeSurface(loaded);
    if (converted == nullptr) {
        error_ = SDL_GetError();
        return {};
    }
    SDL_SetSurfaceBlendMode(converted, translucent ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    return wrap(converted, path);
}

Image SdlPlatform::scale_image(const Image& image, int width, int height) {
    SDL_Surface* source = surface_of(image);
    if (source == nullptr) {
        error_ = "no picture to scale";
        return {};
    }
    if (source->w == width && source->h == height) {
        return image;
    }
    SDL_Surface* scaled =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, source->format->format);
    if (scaled == nullptr) {
        error_ = SDL_GetError();
        return {};
    }
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetSurfaceBlendMode(source, &mode);
    // Copy the pixels, alpha included, rather than blending them onto an empty surface;
    // SDL_BlitScaled picks the nearest pixel, so nothing is smoothed.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const int rc = SDL_BlitScaled(source, nullptr, scaled, nullptr);
    SDL_SetSurfaceBlendMode(source, mode);
    if (rc != 0) {
        error_ = SDL_GetError();
        SDL_FreeSurface(scaled);
        return {};
    }
    SDL_SetSurfaceBlendMode(scaled, mode);
    return wrap(scaled, image.name);
}

SDL_Surface* SdlPlatform::canvas() {
    // SDL replaces the window surface when the window's size changes (a tiling window manager
    // may impose one): ask for the current one rather than drawing on a stale one.
    if (window_ != nullptr) {
        surface_ = SDL_GetWindowSurface(window_);
    }
    return surface_;
}

void SdlPlatform::fill(Color color) {
    if (SDL_Surface* target = canvas()) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, color.r, color.g, color.b));
    }
}

void SdlPlatform::draw_line(Color color, int x1, int y1, int x2, int y2, int width) {
    SDL_Surface* target = canvas();
    if (target == nullptr) {
        return;
    }
    const Uint32 pixel = SDL_MapRGB(target->format, color.r, color.g, color.b);
    const int before = (width - 1) / 2;  // a width-3 line covers its own pixel and one each side
    // The board only has straight lines along the axes: each is one rectangle.
    if (x1 == x2 || y1 == y2) {
        const SDL_Rect rect{std::min(x1, x2) - before, std::min(y1, y2) - before,
                            std::abs(x2 - x1) + width, std::abs(y2 - y1) + width};
        SDL_FillRect(target, &rect, pixel);
        return;
    }
    // Anything slanted: a square brush stamped along the line.
    const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int s = 0; s <= steps; ++s) {
        const int x = x1 + (x2 - x1) * s / steps;
        const int y = y1 + (y2 - y1) * s / steps;
        const SDL_Rect dot{x - before, y - before, width, width};
        SDL_FillRect(target, &dot, pixel);
    }
}

void SdlPlatform::copy_text(const std::string& text) {
    if (initialised_ && SDL_SetClipboardText(text.c_str()) != 0) {
        std::fprintf(stderr, "quillane: cannot copy to the clipboard: %s\n", SDL_GetError());
    }
}

void SdlPlatform::fill_rect(Color color, int x, int y, int width, int height, std::uint8_t alpha) {
    SDL_Surface* target = canvas();
    if (target == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const SDL_Rect rect{x, y, width, height};
    if (alpha == 255) {
        SDL_FillRect(target, &rect, SDL_MapRGB(target->format, color.r, color.g, color.b));
        return;
    }
    // SDL fills without blending: a translucent panel is a filled picture blitted over.
    SDL_Surface* panel =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, with_alpha(target->format->format));
    if (panel == nullptr) {
        return;
    }
    SDL_FillRect(panel, nullptr, SDL_MapRGBA(panel->format, color.r, color.g, color.b, alpha));
    SDL_SetSurfaceBlendMode(panel, SDL_BLENDMODE_BLEND);
    SDL_Rect where = rect;
    SDL_BlitSurface(panel, nullptr, target, &where);
    SDL_FreeSurface(panel);
}

void SdlPlatform::draw_picture(const Image& image, int x, int y) {
    SDL_Rect where{x, y, image.width, image.height};
    if (SDL_Surface* target = canvas()) {
        SDL_BlitSurface(surface_of(image), nullptr, target, &where);
    }
}

void SdlPlatform::present() {
    SDL_UpdateWindowSurface(window_);
}

std::vector<Event> SdlPlatform::fetch_events(int timeout_ms) {
    std::vector<Event> batch;
    // Its window gone, the game can only end; no event would come to say so.
    if (window_destroyed()) {
        return window_lost();
    }
    SDL_Event event;
    bool have = false;
    if (timeout_ms < 0) {
        have = SDL_WaitEvent(&event) == 1;
    } else if (timeout_ms > 0) {
        // 0 means "nothing yet" (some SDL versions return early): the caller simply asks again.
        have = SDL_WaitEventTimeout(&event, timeout_ms) == 1;
    } else {
        have = SDL_PollEvent(&event) == 1;
    }
    while (have) {
        Event e;
        switch (event.type) {
            case SDL_QUIT:
                e.kind = EventKind::quit;
                break;
            case SDL_MOUSEBUTTONDOWN:
                // SDL stamps each press with the pointer position of its moment in the event
                // stream, which a later motion in the same batch does not change.
                e.kind = EventKind::mouse_press;
                e.at = Position{static_cast<double>(event.button.x),
                                static_cast<double>(event.button.y)};
                break;
            case SDL_KEYDOWN: {
                // Field by field: a key has no position, and copying the empty optional makes
                // g++ 12 at -O1 warn that it may be uninitialised.
                const Event key = key_of(event.key);
                e.kind = key.kind;
                e.key = key.key;
                e.letter = key.letter;
                // Who plays with the keys may not see the window: from now on the game's words
                // are given to the title (say). The keys that answer in words: the game's own,
                // F1 and B (the board read out); not those of what is shown beside the board.
                keys_used_ = keys_used_ || (e.key != Key::other && e.key != Key::escape &&
                                            (e.key != Key::letter || e.letter == 'b'));
                break;
            }
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    e.kind = EventKind::expose;
                }
                break;
            default:
                break;
        }
        batch.push_back(e);
        have = SDL_PollEvent(&event) == 1;
    }
    if (window_destroyed()) {
        return window_lost();
    }
    return batch;
}

std::vector<Event> SdlPlatform::window_lost() {
    if (!said_window_lost_) {
        said_window_lost_ = true;
        std::fprintf(stderr, "quillane: the window was destroyed by another program\n");
    }
    return {Event{EventKind::quit}};
}

Position SdlPlatform::pointer_position() {
    if (held_) {
        return *held_;
    }
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    return {static_cast<double>(x), static_cast<double>(y)};
}

void SdlPlatform::hold_pointer(std::optional<Position> at) {
    held_ = at;
}

void SdlPlatform::shut_down() {
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        surface_ = nullptr;
    }
    fonts_.reset();
    if (initialised_) {
        {
            const std::lock_guard<std::mutex> lock(wake_mutex_);
            initialised_ = false;
        }
        IMG_Quit();
        SDL_Quit();
    }
}

void SdlPlatform::set_caption(const std::string& caption) {
    caption_ = caption;
    show_caption(caption);
}

void SdlPlatform::announce(const std::string& words, bool) {
    say(words);
}

void SdlPlatform::say(const std::string& words) {
    // The window's title is what a desktop screen reader reads of a window that offers it nothing
    // else: it says the title when the window takes the focus, and on its key for the title. A
    // game played with the mouse keeps its title as it was.
    if (keys_used_) {
        show_caption(words + " — " + caption_);
    }
}

void SdlPlatform::show_caption(const std::string& caption) {
    if (window_ == nullptr) {
        return;
    }
    if (set_x11_caption(window_, caption)) {
        return;
    }
    SDL_SetWindowTitle(window_, caption.c_str());
}

void SdlPlatform::wake() {
    const std::lock_guard<std::mutex> lock(wake_mutex_);
    if (initialised_ && wake_event_ != static_cast<Uint32>(-1)) {
        SDL_Event event{};
        event.type = wake_event_;
        SDL_PushEvent(&event);
    }
}

std::string SdlPlatform::error() {
    return error_;
}

}  // namespace quillane
