// SDL2 implementation of the platform: a window surface drawn in software, SDL2_image for files.
#include "sdl_platform.hpp"

#include <SDL_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "picture_check.hpp"

// Last: Xlib defines short macros (None, Status, True) that must not reach the headers above.
// The browser has no X server and no Xlib: there the work-around below is left out.
#ifndef __EMSCRIPTEN__
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quillane {
namespace {

// Event kinds the game never looks at. Dropping them at the source keeps them from waking the
// loop, so moving the mouse over an idle game costs no redraws.
constexpr Uint32 IGNORED_EVENTS[] = {
    SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,    SDL_KEYDOWN,
    SDL_KEYUP,       SDL_TEXTINPUT,     SDL_TEXTEDITING,   SDL_FINGERDOWN,
    SDL_FINGERUP,    SDL_FINGERMOTION,  SDL_KEYMAPCHANGED, SDL_CLIPBOARDUPDATE,
};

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

// Libraries write to standard error themselves: libpng about a broken file, on top of the reason
// SDL_image gives; Xlib and libwayland about a display they cannot reach. While such a library
// works, standard error goes to a scratch file, so that a failed start still says everything on one
// line of our own.
//
// In the browser SDL_image decodes with stb_image and no library there writes to standard error,
// which is the console: the scratch file would only cost calls into JavaScript's file system,
// some 15 ms of the page's start over the twelve pictures.
#ifdef __EMSCRIPTEN__
constexpr bool LIBRARIES_MAY_WRITE = false;
#else
constexpr bool LIBRARIES_MAY_WRITE = true;
#endif

class LibraryMessages {
public:
    LibraryMessages() {
        if (!LIBRARIES_MAY_WRITE) {
            return;
        }
        std::fflush(stderr);
        scratch_ = std::tmpfile();
        saved_ = scratch_ != nullptr ? dup(STDERR_FILENO) : -1;
        if (saved_ < 0 || dup2(fileno(scratch_), STDERR_FILENO) < 0) {
            release();
        }
    }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    ~LibraryMessages() { release(); }

    // Restores standard error and yields what was written meanwhile, as one line.
    std::string finish() {
        std::string text;
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            std::rewind(scratch_);
            char buffer[512];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, scratch_)) > 0 && text.size() < 4096) {
                text.append(buffer, n);
            }
        }
        release();
        std::replace(text.begin(), text.end(), '\n', ' ');
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

private:
    void release() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        if (scratch_ != nullptr) {
            std::fclose(scratch_);
            scratch_ = nullptr;
        }
    }

    std::FILE* scratch_ = nullptr;
    int saved_ = -1;
};

#ifndef __EMSCRIPTEN__
// SDL 2.26 on X11 wakes its own waiting event loop by posting a message to the window through a
// second connection to the X server, whenever an event comes in while it waits. When that event
// ends the game (a close request, the press on the end screen), the window may be destroyed before
// the server takes the message; the server then answers BadWindow on that connection, and Xlib's
// default handler prints it and ends the process with status 1, a few times in a hundred closes.
// A message to a window that is gone changes nothing, so that one error is let pass; every other
// goes to the handler that was there before.
XErrorHandler previous_x_error_handler = nullptr;

int let_pass_messages_to_closed_windows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return previous_x_error_handler(display, error);
}
#endif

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
// and short enough in all that a refusal still comes within a second.
constexpr Uint32 RETRY_PAUSES_MS[] = {50, 100, 200, 300};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Why no display could be used, in words for the player: asks Xlib itself, which says why.
std::string why_no_display() {
    const std::string x_display = environment("DISPLAY");
    if (x_display.empty()) {
        const std::string wayland = environment("WAYLAND_DISPLAY");
        if (!wayland.empty()) {
            return "cannot connect to the Wayland display \"" + wayland + "\"";
        }
        return "no display to show the window on (DISPLAY is not set)";
    }
#ifdef __EMSCRIPTEN__
    // Not reached in the browser, whose one video driver always shows the page.
    return "the video system cannot show the page";
#else
    LibraryMessages xlib;
    Display* display = XOpenDisplay(nullptr);
    const std::string said = xlib.finish();
    if (display != nullptr) {
        XCloseDisplay(display);
        return "the video system cannot use the X display \"" + x_display + "\"";
    }
    return "cannot connect to the X display \"" + x_display + "\"" +
           (said.empty() ? "" : ": " + said);
#endif
}

// What a file that is not a regular file is, for messages.
std::string not_a_regular_file(mode_t mode) {
    const char* what = "neither a file nor a folder";
    if (S_ISDIR(mode)) {
        what = "a folder";
    } else if (S_ISFIFO(mode)) {
        what = "a FIFO";
    } else if (S_ISCHR(mode)) {
        what = "a character device";
    } else if (S_ISBLK(mode)) {
        what = "a block device";
    } else if (S_ISSOCK(mode)) {
        what = "a socket";
    }
    return std::string("not a regular file (") + what + ")";
}

// Opens a picture file to read without ever waiting: a FIFO or a device put in its place would
// otherwise hold the game, its window open, before it could say anything. Only a regular file is
// read, and the check and the decoder read the same open file, so what was checked is what is
// decoded. Null with the reason in `problem` otherwise.
std::FILE* open_picture(const std::string& path, std::string& problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat facts {};
    if (fd < 0) {
        const int opening = errno;
        // A socket cannot be opened at all; say what it is rather than "No such device".
        if (opening == ENXIO && stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) {
            problem = not_a_regular_file(facts.st_mode);
        } else {
            problem = std::strerror(opening);
        }
        return nullptr;
    }
    if (fstat(fd, &facts) != 0) {
        problem = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(facts.st_mode)) {
        problem = not_a_regular_file(facts.st_mode);
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        problem = std::strerror(errno);
        close(fd);
    }
    return file;
}

}  // namespace

bool SdlPlatform::initialise() {
#ifndef __EMSCRIPTEN__
    // Before SDL opens the display, so that the handler SDL puts in front passes errors on to it.
    static const bool x_errors_handled = [] {
        previous_x_error_handler = XSetErrorHandler(let_pass_messages_to_closed_windows);
        return true;
    }();
    (void)x_errors_handled;
#endif
    // A press that gives the window focus is still a move.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Frames are drawn in software and change only when someone plays: hand them straight to the
    // window system instead of through an OpenGL texture, which would load a GL driver at start-up
    // and take some 90 MB more memory for no visible gain. SDL_FRAMEBUFFER_ACCELERATION in the
    // environment still takes precedence.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool driver_chosen = chosen != nullptr && *chosen != '\0';
    // Without a display named anywhere, trying again cannot help.
    const bool display_named =
        !environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty();
    for (std::size_t attempt = 0;; ++attempt) {
        LibraryMessages chatter;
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
        if (!display_named || attempt == std::size(RETRY_PAUSES_MS)) {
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
    window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               width, height, 0);
    if (window_ == nullptr) {
        error_ = SDL_GetError();
        return false;
    }
    SDL_StopTextInput();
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
    LibraryMessages decoder;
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
    return batch;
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
    if (window_ == nullptr) {
        return;
    }
#ifndef __EMSCRIPTEN__
    // SDL 2.26 on X11 converts a title through the process's locale, which is "C" here: a title
    // beyond ASCII never reaches _NET_WM_NAME, where window managers read it, and the failed
    // conversion leaks. The caption is UTF-8 already: it goes to both names as it is.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const auto* text = reinterpret_cast<const unsigned char*>(caption.data());
        const int length = static_cast<int>(caption.size());
        XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                        utf8, 8, PropModeReplace, text, length);
        XChangeProperty(display, info.info.x11.window, XA_WM_NAME, utf8, 8, PropModeReplace, text,
                        length);
        XFlush(display);
        return;
    }
#endif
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
