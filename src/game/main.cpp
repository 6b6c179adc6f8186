// The quillane executable: set the process up, read the command line, start the SDL platform, then
// play.
#include <iostream>

#include "game/computer.hpp"
#include "game/help.hpp"
#include "game/hint.hpp"
#include "game/loop.hpp"
#include "game/options.hpp"
#include "game/process_setup.hpp"
#include "game/sdl_platform.hpp"
#include "game/startup.hpp"
#include "online/session.hpp"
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
    // How to play is F1 away and the window's title stays the game's own: the frames are the
    // game's until it is asked for, at the start by --how-to-play (the menu's "How to play").
    quillane::HelpLayer help(options.how_to_play);
    auto computer = quillane::computer_from(options);
    quillane::HintLayer hints(computer ? &*computer : nullptr, std::cout);
    // The help on top: while it is shown it takes every key and press, and covers the hints.
    return quillane::main(computer ? &*computer : nullptr, std::chrono::steady_clock::now,
                          {&hints, &help});
}
