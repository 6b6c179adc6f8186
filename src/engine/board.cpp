// The board as the search sees it: the game's verdict on its tops.
#include "engine/board.hpp"

namespace quillane::engine {

Stone winner(const Board& board) {
    Stone verdict = Stone::none;
    for (const std::uint16_t line : LINES) {
        if ((board.tops(Stone::black) & line) == line) {
            verdict = Stone::black;
        } else if ((board.tops(Stone::white) & line) == line) {
            verdict = Stone::white;
        }
    }
    return verdict;
}

}  // namespace quillane::engine
