// A player at the board besides the person at the mouse, as the play loop sees it.
#pragma once

#include <optional>

#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

// Presses as a person would (the computer opponent). play() consults it on every pass: how long it
// may wait for events, and whether a press of its own is due. Without one, play() waits for the
// person alone.
class Autoplayer {
public:
    virtual ~Autoplayer() = default;
    // Whether the turn being played is its own; the person's presses then do nothing.
    virtual bool has_turn() const = 0;
    // How long play() may wait for events before asking again: WAIT_FOREVER on the person's turn.
    virtual int wait_ms() = 0;
    // Where to press now, if its next press is due.
    virtual std::optional<Position> press_due(const StackArray& stack_array,
                                              const CoordArray& coord_array) = 0;
    // Whether its turns are told in one go once they end, rather than press by press: a turn
    // pressed faster than a person can listen to it (the computer's).
    virtual bool tells_turn_whole() const { return false; }
    // A press of the person's, made while has_turn() is false. True when the autoplayer takes it
    // instead of the rules: an online game sends it to be judged and shows it when it comes back,
    // through press_due. By default the rules apply it at once.
    virtual bool take_press(const Event& press, const StackArray& stack_array,
                            const CoordArray& coord_array) {
        (void)press, (void)stack_array, (void)coord_array;
        return false;
    }
    // On the end screen, for as long as it shows: how long play() may wait for events (an online
    // game's messages still come), and, once a pass, whether the end screen gives way to another
    // game (a rematch both online players agreed to): play() then returns Outcome::replaced. By
    // default the end screen waits for the person alone.
    virtual int end_screen_wait_ms() { return WAIT_FOREVER; }
    virtual bool end_screen_done() { return false; }
};

}  // namespace quillane
