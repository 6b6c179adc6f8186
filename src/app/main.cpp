// The quillane executable: set the process up, read the command line, start the SDL platform, then
// play.
#include <sys/stat.h>

#include <iostream>

#include "app/choices.hpp"
#include "app/options.hpp"
#include "app/process_setup.hpp"
#include "game/computer.hpp"
#include "game/help.hpp"
#include "game/hint.hpp"
#include "game/loop.hpp"
#include "game/record_keeper.hpp"
#include "game/sdl/sdl_platform.hpp"
#include "game/startup.hpp"
#include "game/viewer.hpp"
#include "online/session.hpp"
#include "version.hpp"

namespace {

// Shows the watched game in a window of its own. The exit status.
int watch_in_window(quillane::online::Watch& watch) {
    quillane::SdlPlatform sdl;
    if (!quillane::startup(sdl)) {
        return 1;
    }
    quillane::online::watch_online(watch);
    sdl.shut_down();
    return 0;
}

// Steps through the record in the file at `path`, or the online game `path` names when no such
// file is there and it is a game's code. The exit status.
int replay(const quillane::Options& options) {
    const std::string& path = *options.replay;
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0) {
        std::string problem;
        if (auto watch =
                quillane::online::start_watch(quillane::online_settings(options), path, problem)) {
            watch->follow = false;
            return watch_in_window(*watch);
        }
        // Not a code either: what was meant was a file.
        if (problem.rfind("not a watch code", 0) != 0) {
            std::cerr << "quillane: " << problem << std::endl;
            return 1;
        }
    }
    std::string text;
    std::string problem;
    if (!quillane::read_text_file(path, quillane::engine::MAX_RECORD_BYTES, text, problem)) {
        std::cerr << "quillane: cannot read the record " << path << ": " << problem << std::endl;
        return 1;
    }
    const auto record = quillane::engine::read_record(text);
    if (!record.header_read) {
        std::cerr << "quillane: " << path << ": " << record.error << std::endl;
        return 1;
    }
    // What comes before a bad line is shown; the line and why are said.
    if (!record.error.empty()) {
        std::cerr << "quillane: " << path << ": " << record.error << std::endl;
    }
    const auto slash = path.rfind('/');
    quillane::RecordSource source(record,
                                  slash == std::string::npos ? path : path.substr(slash + 1));
    quillane::SdlPlatform sdl;
    if (!quillane::startup(sdl)) {
        return 1;
    }
    quillane::view(source, nullptr, quillane::engine_review());
    sdl.shut_down();
    return 0;
}

}  // namespace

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
    if (options.replay) {
        return replay(options);
    }
    // Watching: the game is found before the window opens.
    if (options.online == quillane::Options::Online::watch) {
        std::string problem;
        auto watch = quillane::online::start_watch(quillane::online_settings(options),
                                                   options.watch_code, problem);
        if (!watch) {
            std::cerr << "quillane: " << problem << std::endl;
            return 1;
        }
        return watch_in_window(*watch);
    }
    // Online: the seat is settled before the window opens, so a refusal is one line and no window.
    std::optional<quillane::online::Session> session;
    if (options.online != quillane::Options::Online::none) {
        std::string problem;
        session =
            quillane::online::start_session(quillane::online_settings(options), std::cout, problem);
        if (!session) {
            std::cerr << "quillane: " << problem << std::endl;
            return 1;
        }
    }
    // The record's file is made before the window opens: a path that cannot be written is one line.
    std::unique_ptr<quillane::RecordKeeper> keeper;
    if (options.record_path && !session) {
        std::string problem;
        keeper = quillane::RecordKeeper::to_file(*options.record_path,
                                                 quillane::record_header(options), problem);
        if (!keeper) {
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
    if (keeper) {
        quillane::PressRecorder recorder(*keeper);
        return quillane::main(computer ? &*computer : nullptr, std::chrono::steady_clock::now,
                              {&recorder, &hints, &help});
    }
    return quillane::main(computer ? &*computer : nullptr, std::chrono::steady_clock::now,
                          {&hints, &help});
}
