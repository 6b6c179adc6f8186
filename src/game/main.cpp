// The quillane executable: set the process up, read the command line, start the SDL platform, then
// play.
#include <iostream>

#include "computer.hpp"
#include "game.hpp"
#include "online/session.hpp"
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
    // Online: the seat is settled before the window opens, so a refusal is one line and no window.
    std::optional<quillane::online::Session> session;
    if (options.online != quillane::Options::Online::none) {
        std::string problem;
        session = quillane::online::start_session(options, std::cout, problem);
        if (!session) {
            std::cerr << "quillane: " << problem << std::endl;
            return 1;
        }
    }
    quillane::SdlPlatform sdl;
    if (!quillane::startup(sdl)) {
        return 1;
    }
    if (session) {
        return quillane::online::play_session(*session);
    }
    auto computer = quillane::computer_from(options);
    return quillane::main(computer ? &*computer : nullptr);
}
