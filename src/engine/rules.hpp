// The exact game, press by press: piles of any depth, the turn's mode and budget, and the winner.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/press.hpp"

namespace quillane::engine {

enum class Mode : std::uint8_t { both, neutral, remove };

// The rules exactly as the game's window applies them to one press at a time, with whole piles
// (bottom first). A press after the end of the game is still applied, as the window would; callers
// stop at `winner`.
class Game {
public:
    std::array<std::vector<Stone>, CELLS> piles;
    Stone mover = Stone::black;
    Mode mode = Mode::both;
    int max_moves = 2;
    bool buttons_locked = false;
    bool out_of_moves = false;
    Stone winner = Stone::none;  // the colour of the last line found won after a press

    void press(Press p);

    // Plays a well-formed move press by press, End turn last, stopping at the press that wins.
    void play(const Move& move);

    Stone top(int cell) const { return piles[cell].empty() ? Stone::none : piles[cell].back(); }
    // The top sixteen stones of every pile, for the search.
    Board board() const;

    friend bool operator==(const Game&, const Game&) = default;

private:
    void judge();
};

}  // namespace quillane::engine
