// How to play, over the board: what a newcomer needs to start, opened and closed with F1.
#pragma once

#include <string>
#include <vector>

#include "game/layer.hpp"

namespace quillane {

// The page's words, paragraph by paragraph: a title, the turn types, what "moves left" counts, the
// button that surprises, a worked example and the keys.
const std::vector<std::string>& how_to_play();

// The window's title while the help is closed, which says how to open it: a newcomer looks at the
// board, and a screen reader reads the title when the window takes the focus.
inline constexpr const char* HELP_CAPTION = "Quillane — F1: how to play";

// Shown only when asked (F1): until then the game's frames are exactly the game's. While it is
// shown it takes every key and press, so nothing changes under it; Esc, F1, Enter, Space or a
// press closes it.
class HelpLayer final : public Layer {
public:
    bool take(const Event& event) override;
    void draw() override;
    bool shown() const { return shown_; }

private:
    bool shown_ = false;
};

}  // namespace quillane
