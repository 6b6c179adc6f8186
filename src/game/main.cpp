// The quillane executable: start the SDL platform, then play.
#include "game.hpp"
#include "sdl_platform.hpp"

int main(int, char**) {
    quillane::SdlPlatform sdl;
    if (!quillane::startup(sdl)) {
        return 1;
    }
    return quillane::main();
}
