// Preloaded by tools/measure to stamp the wall-clock time of a program's first frame.
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

struct SDL_Window;

namespace {

using UpdateFn = int (*)(SDL_Window*);

UpdateFn real_update() {
    // dlsym yields an object pointer; copying its bits is the portable way to a function pointer.
    void* symbol = dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    UpdateFn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

bool stamped = false;

}  // namespace

// On the first call, once SDL has put the frame on screen, writes the wall-clock time as
// "seconds.nanoseconds" to $QUILLANE_FIRST_FRAME_FILE; then and afterwards, just passes on.
extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const UpdateFn real = real_update();
    const int rc = real != nullptr ? real(window) : -1;
    if (!stamped) {
        stamped = true;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (const char* path = std::getenv("QUILLANE_FIRST_FRAME_FILE")) {
            if (std::FILE* out = std::fopen(path, "w")) {
                std::fprintf(out, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
                std::fclose(out);
            }
        }
    }
    return rc;
}
