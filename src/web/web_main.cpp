// The game as a web page: start the browser's platform, then play game after game.
#include <iostream>

#include "app/choices.hpp"
#include "app/options.hpp"
#include "game/computer.hpp"
#include "game/describe.hpp"
#include "game/hint.hpp"
#include "game/loop.hpp"
#include "game/record_keeper.hpp"
#include "game/startup.hpp"
#include "game/state.hpp"
#include "game/viewer.hpp"
#include "web/web_online.hpp"
#include "web/web_platform.hpp"

namespace {

// Called through a pointer the optimizer cannot see through: left to itself it would inline the
// online game into main, and the online part of the program could not be split from the rest.
bool (*volatile play_online_on_page)(const quillane::Options&,
                                     quillane::WebPlatform&) = &quillane::web::play_online_on_page;

// A record the page opened, stepped through until the page is closed. False when there was none
// to show, which the page is told.
bool replay_stored(quillane::WebPlatform& web) {
    const auto record = quillane::engine::read_record(web.stored_record());
    if (!record.header_read) {
        web.address_refused("the record opened cannot be read: " + record.error);
        return false;
    }
    quillane::RecordSource source(record, "the record opened");
    web.replaying(record.error);
    quillane::view(source, nullptr, quillane::engine_review());
    return true;
}

}  // namespace

// The page hands the settings in its address (?computer=black|white&level=…&seed=N, ?host,
// ?join=CODE, ?watch=CODE, ?replay[=CODE], ?server=URL) over as the desktop game's command line
// (index.html).
int main(int argc, char** argv) {
    quillane::Options options = quillane::parse_options(argc, argv);
    quillane::WebPlatform web;
    if (options.action != quillane::Options::Action::play) {
        // A page left blank helps nobody: two people can play, and the page says what in its
        // address it did not follow.
        web.address_refused(options.problem);
        options = quillane::Options{};
    }
    if (!quillane::startup(web)) {
        return 1;
    }
    if (options.replay && *options.replay == "stored") {
        if (replay_stored(web)) {
            web.shut_down();
            return 0;
        }
        options = quillane::Options{};
    }
    if (options.online != quillane::Options::Online::none || options.replay) {
        if (!play_online_on_page(options, web)) {
            web.shut_down();
            return 0;
        }
        options = quillane::Options{};
    }
    // A page cannot close itself: where the desktop program ends, on the press that dismisses the
    // end screen, a new game starts instead, against a computer opponent new to it as well.
    for (bool first = true;; first = false) {
        // A game that follows another is said to be new, and where the ring now is, for who
        // dismissed the last one with Enter and goes on with the keys.
        web.announce_new_game((first ? "" : "New game. ") + quillane::describe_new_game() +
                              (quillane::focus.shown && !first ? " The ring is on a1." : ""));
        auto computer = quillane::computer_from(options);
        quillane::HintLayer hints(computer ? &*computer : nullptr, std::cout);
        // Each game's record, which the page offers as a download.
        quillane::RecordKeeper keeper(
            quillane::record_header(options),
            [&web](const std::string& text) { web.record_changed(text); });
        quillane::PressRecorder recorder(keeper);
        if (quillane::play(computer ? &*computer : nullptr, std::chrono::steady_clock::now,
                           {&recorder, &hints}) == quillane::Outcome::closed) {
            break;
        }
    }
    web.shut_down();
    return 0;
}
