// The quillane executable: set the process up, read the command line, start the SDL platform, then
// play.
#include <cstdio>
#include <iostream>
#include <random>

#include "computer.hpp"
#include "game.hpp"
#include "options.hpp"
#include "process_setup.hpp"
#include "sdl_platform.hpp"

int main(int argc, char** argv) {
    // First of all: until it has run, a closed standard descriptor may be taken by any file.
    if (!quillane::prepare_process()) {
        return 1;
    }
    const quillane::Options options = quillane::parse_options(argc, argv);
    switch (options.action) {
        case quillane::Options::Action::help:
            std::cout << quillane::usage();
            return 0;
        case quillane::Options::Action::version:
            std::cout << "quillane " << QUILLANE_VERSION << "\n";
            return 0;
        case quillane::Options::Action::refuse:
            std::cerr << "quillane: " << options.problem << "\n" << quillane::usage();
            return 2;
        case quillane::Options::Action::play:
            break;
    }
    quillane::SdlPlatform sdl;
    if (!quillane::startup(sdl)) {
        return 1;
    }
    if (!options.computer_plays_black) {
        return quillane::main();
    }
    const std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
    quillane::ComputerPlayer computer(*options.computer_plays_black, options.level, seed);
    return quillane::main(&computer);
}
