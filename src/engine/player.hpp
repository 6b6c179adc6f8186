// Choosing a turn: the winning move, the safe moves, and the three levels of the computer opponent.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/random.hpp"

namespace quillane::engine {

enum class Level { easy, medium, hard };

// How often a level looks away on purpose, each decided afresh every turn.
struct Oversights {
    double threat;  // plays on as if the opponent could not win next turn
    double win;     // does not see its own win this turn
};
constexpr Oversights oversights(Level level) {
    switch (level) {
        case Level::easy:
            return {0.5, 0.25};
        case Level::medium:
            return {0.15, 0.05};
        case Level::hard:
            break;
    }
    return {0.0, 0.0};
}

// How widely a level searches once it keeps to the safe moves. Safe moves that leave the mover the
// same reach (its tops, and its stones right under foreign tops) are one outcome: a careless reply
// can only spoil what it reaches, so they punish the same replies. Each round keeps the `keep`
// best outcomes so far (0: all of them; before any reply, the ones that put the most pressure on
// the opponent) and puts each to the same `replies` imagined careless replies, drawn afresh. The
// outcome that the most replies would lose to wins, pressure breaking ties; without replies,
// pressure alone decides.
struct Search {
    struct Round {
        int keep;
        int replies;
    };
    std::array<Round, 3> rounds;
};
constexpr Search search(Level level) {
    switch (level) {
        case Level::easy:
            return {{{{64, 0}}}};
        case Level::medium:
            return {{{{8, 8}}}};
        case Level::hard:
            break;
    }
    return {{{{0, 16}, {48, 64}, {12, 512}}}};
}

std::optional<Level> parse_level(std::string_view name);
const char* level_name(Level level);

// A move that wins this turn with the fewest presses; only when can_win(board, mover).
Move winning_move(const Board& board, Stone mover);

// Whether a move, with the board it leaves, neither ends the game for the opponent on the way nor
// leaves the opponent a win next turn.
inline bool is_safe(const Move& move, const Board& after, Stone mover) {
    return !move.interrupted() && winner(after) == Stone::none && !can_win(after, opponent(mover));
}

// A quick approximation of a move picked evenly from the whole list: the common shapes in about
// their share of the list, on random cells. The arena's careful player tries these first; the
// levels imagine careless replies more closely (CarelessReplies, engine/replies.hpp).
Move sampled_move(const Board& board, Random& random);

// How much pressure a board puts on the opponent of `me`, who moves next: lines `me` could win
// next turn count most, each by how many of its cells would need covering; then lines being
// built. Higher is better for `me`.
int pressure(const Board& board, Stone me);

// The cells where a red stone can help keep the opponent from winning next turn: on the lines it
// could win, the cells where its stone is the top or right under it. Covering anything else
// cannot change whether it can win, so the levels only try red stones here.
std::uint16_t defending_cells(const Board& board, Stone mover);

// The computer opponent's choice at a level. Every level wins when it sees a win. When it does not
// look away, it keeps to the moves that leave the opponent no win, and among those prefers the
// ones after which a careless reply most often leaves it a win: threats that take several exact
// covers to answer. `hard` never looks away, and weighs every outcome of its safe moves.
Move choose_move(const Board& board, Stone mover, Level level, Random& random);

}  // namespace quillane::engine
