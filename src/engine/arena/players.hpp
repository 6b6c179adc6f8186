// The reference players the arena measures the levels against; the game never uses them.
#pragma once

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/random.hpp"

namespace quillane::arena {

using engine::Board;
using engine::Move;
using engine::Random;
using engine::Stone;

// How the reference players play, in one place.
struct Tuning {
    int careful_samples;  // sampled moves the careful player tries before going through the list
};
inline constexpr Tuning TUNING{32};

// A move picked uniformly from the whole list of distinct moves.
Move random_move(const Board& board, Stone mover, Random& random);

// Never overlooks a threat: wins when it can, else a sampled move that leaves the opponent no win,
// else any such move from the levels' list, evenly chosen.
Move careful_move(const Board& board, Stone mover, Random& random);

// Sees only what a beginner sees: three of its own tops in a line (places the fourth) and three of
// the opponent's (covers two of them with its stone and a red one). Otherwise a random move.
Move blocker(const Board& board, Stone mover, Random& random);

// Plays as a beginner who has read the rules: takes every win it has (a fourth stone, two own
// stones, a stone and two removals), covers three of the opponent's tops in a line as the blocker
// does, and otherwise makes the usual turn for its own lines: its stone where they grow most, a
// red on a pile it does not hold. It never looks at what the opponent could do next turn.
Move beginner(const Board& board, Stone mover, Random& random);

// With probability `epsilon` a random move, otherwise a careful one. `lapsed`, when given, says
// which it was, so the arena can count how many lapses the other side turned into a win.
Move careless_move(const Board& board, Stone mover, double epsilon, Random& random,
                   bool* lapsed = nullptr);

}  // namespace quillane::arena
