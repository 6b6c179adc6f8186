// The quillane executable: set the process up, start the SDL platform, then play.
#include "game.hpp"
#include "process_setup.hpp"
#include "sdl_platform.hpp"

int main(int, char**) {
    // First of all: until it has run, a closed standard descriptor may be taken by any file.
    if (!quillane::prepare_process()) {
        return 1;
    }
    quillane::SdlPlatform sdl;
    if (!quillane::startup(sdl)) {
        return 1;
    }
    return quillane::main();
}
