// Hints for a learner at the window: the key H shows the lines the other side could win next turn
// and a turn that stops them, in words and by rings on the board, without pressing anything.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/advice.hpp"
#include "game/autoplayer.hpp"
#include "game/layer.hpp"
#include "game/state.hpp"

namespace quillane {

// The engine's view of where the turn stands: the mode, the moves left, whether a mode button
// locked it.
engine::TurnState engine_turn(const GameState& state);

// A layer for a game at one screen or against the computer (never an online one): H shows a hint
// for the side to move, H again or Escape hides it, and the next press of the game's takes it
// away. While the computer plays its turn there is no hint to give. The words are also written to
// standard output and said on the page's status line (Platform::announce). Until H is pressed it
// draws nothing, so the game's frames are as they always were.
class HintLayer final : public Layer {
public:
    // `computer`: the computer opponent, whose turns get no hint; none for two people.
    explicit HintLayer(const Autoplayer* computer, std::ostream& out);

    void begin(const StackArray& stack_array) override;
    bool take(const Event& event) override;
    void draw() override;
    void after_press() override;

    // The hint being shown, if any: its words and the advice behind them.
    const std::optional<std::string>& words() const { return words_; }
    const engine::Advice& advice() const { return advice_; }

private:
    void show();

    const Autoplayer* computer_;
    std::ostream& out_;
    const StackArray* board_ = nullptr;
    engine::Advice advice_;
    std::optional<std::string> words_;
};

}  // namespace quillane
