// What is shown over the board beside the game itself (help, hints, an online game's state): it
// sees keys and presses before the game does, and draws after the board.
#pragma once

#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

// The game at one screen has none: a layer is added only by what asks for it, so a game without
// layers draws and answers exactly as it always has.
class Layer {
public:
    virtual ~Layer() = default;
    // A game begins on this board, which lasts until play() returns: for a layer that reads it.
    virtual void begin(const StackArray& stack_array) { (void)stack_array; }
    // A key or a mouse press the game is about to handle: true when the layer takes it and the
    // game must not. Asked on the end screen too.
    virtual bool take(const Event& event) {
        (void)event;
        return false;
    }
    // Drawn over every frame, after the board (and the winner's picture), before it is shown.
    virtual void draw() {}
    // After each press the rules handled, whoever made it.
    virtual void after_press() {}
};

}  // namespace quillane
