// The quillane executable: set the process up, read the command line, start the SDL platform, then
// play.
#include <iostream>

#include "game/computer.hpp"
#include "game/loop.hpp"
#include "game/options.hpp"
#include "game/process_setup.hpp"
#include "game/sdl_platform.hpp"
#include "game/startup.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
    // First of all: until it has run, a closed standard descriptor may be taken by any file.
    if (!quillane::prepare_process()) {
        return 1;
    }
    const quillane::Options options = quillane::parse_options(argc, argv);
    switch (options.action) {
        case quillane::Options::Action::help:
        case quillane::Options::Action::version:
            // What was asked for is the output: when it cannot be written, the command failed.
            if (options.action == quillane::Options::Action::help) {
                std::cout << quillane::usage();
            } else {
                std::cout << "quillane " << QUILLANE_VERSION << "\n";
            }
            if (!std::cout.flush()) {
                std::cerr << "quillane: cannot write to standard output\n";
                return 1;
            }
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
    auto computer = quillane::computer_from(options);
    return quillane::main(computer ? &*computer : nullptr);
}
