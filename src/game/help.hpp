// How to play, over the board: what a newcomer needs to start, opened and closed with F1.
#pragma once

#include <string>
#include <vector>

#include "game/layer.hpp"

namespace quillane {

// The page's words, paragraph by paragraph: a title, the turn types, what "moves left" counts, the
// button that surprises, a worked example and the keys.
const std::vector<std::string>& how_to_play();

// Shown only when asked (F1): until then the game's frames are exactly the game's. While it is
// shown it takes every key and press, so nothing changes under it; Esc, F1, Enter, Space or a
// press closes it.
class HelpLayer final : public Layer {
public:
    // Shown from the first frame when asked for on the command line.
    explicit HelpLayer(bool shown_at_start = false) : shown_(shown_at_start) {}
    bool take(const Event& event) override;
    void draw() override;
    bool shown() const { return shown_; }

private:
    bool shown_ = false;
};

}  // namespace quillane
