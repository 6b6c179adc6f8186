// The window's caption on X11. SDL 2.26 converts a title through the process's locale, which is
// "C" here: a title beyond ASCII never reaches _NET_WM_NAME, where window managers read it, and the
// failed conversion leaks. The caption is UTF-8 already: it goes to both names as it is.
#include "game/sdl/x11_caption.hpp"

#include <SDL_syswm.h>

// Last: Xlib defines short macros (None, Status, True) that must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quillane {

bool set_x11_caption(SDL_Window* window, const std::string& caption) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    Display* display = info.info.x11.display;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* text = reinterpret_cast<const unsigned char*>(caption.data());
    const int length = static_cast<int>(caption.size());
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_NAME", False),
                    utf8, 8, PropModeReplace, text, length);
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, utf8, 8, PropModeReplace, text,
                    length);
    XFlush(display);
    return true;
}

}  // namespace quillane
