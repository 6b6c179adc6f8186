// The arena's reference players: random, careful, a beginner's blocker, and careful with lapses.
#include "engine/arena/players.hpp"

#include <bit>
#include <optional>

#include "engine/move_list_impl.hpp"
#include "engine/player.hpp"

namespace quillane::arena {

// Turns a board into one move for the mover. The careful player and the blocker fall back on the
// uniform draw when they find nothing better, and the careless one chooses between the uniform and
// the careful player. The draw goes over the list twice, once to count and once to reach the drawn
// index, so both passes must list the same moves in the same order.
Move random_move(const Board& board, Stone mover, Random& random) {
    std::uint32_t count = 0;
    engine::for_each_move_inlined(board, mover, [&](const Move&, const Board&) { ++count; });
    std::uint32_t pick = random.below(count);
    Move chosen;
    engine::for_each_move_inlined(board, mover, [&](const Move& move, const Board&) {
        // With a pick of 2 the third move is taken; the unsigned counter then wraps to its
        // maximum, so no later move matches.
        if (pick-- == 0) {
            chosen = move;
        }
    });
    return chosen;
}

Move careful_move(const Board& board, Stone mover, Random& random) {
    if (engine::can_win(board, mover)) {
        return engine::winning_move(board, mover);
    }
    for (int i = 0; i < TUNING.careful_samples; ++i) {
        const Move m = engine::sampled_move(board, random);
        if (engine::is_safe(m, engine::apply(board, m, mover), mover)) {
            return m;
        }
    }
    // One pass chooses evenly among the safe moves without storing them: the first is always
    // taken, the third replaces the choice one time in three. Unsafe moves do not raise the count.
    std::uint32_t seen = 0;
    Move chosen;
    engine::for_each_move_inlined(
        board, mover,
        [&](const Move& m, const Board& after) {
            if (engine::is_safe(m, after, mover) && random.below(++seen) == 0) {
                chosen = m;
            }
        },
        engine::defending_cells(board, mover));
    return seen > 0 ? chosen : random_move(board, mover, random);
}

namespace {

// What a beginner sees: three of its own tops in a line (it places the fourth) and three of the
// opponent's (it covers two of them with its stone and a red one).
std::optional<Move> threes(const Board& board, Stone mover) {
    const auto three_in = [&](Stone colour, std::uint16_t line) {
        const unsigned t = board.tops(colour) & line;
        return std::popcount(t) == 3 ? t : 0u;
    };
    for (const std::uint16_t line : engine::LINES) {
        if (three_in(mover, line)) {
            // Exactly three of the four cells are held, so one bit is left: with tops on 0, 1 and
            // 3 of the first row, the stone goes to cell 2.
            return Move().add(engine::Action::own, __builtin_ctz(line & ~board.tops(mover)));
        }
    }
    for (const std::uint16_t line : engine::LINES) {
        if (const unsigned t = three_in(engine::opponent(mover), line)) {
            const int first = __builtin_ctz(t);
            return Move()
                .add(engine::Action::own, first)
                .add(engine::Action::red, __builtin_ctz(t & ~engine::bit(first)));
        }
    }
    return std::nullopt;
}

}  // namespace

Move blocker(const Board& board, Stone mover, Random& random) {
    if (const auto seen = threes(board, mover)) {
        return *seen;
    }
    return random_move(board, mover, random);
}

Move beginner(const Board& board, Stone mover, Random& random) {
    if (engine::can_win(board, mover)) {
        return engine::winning_move(board, mover);
    }
    // An own three already counts as a win above, so here this can only return a block.
    if (const auto seen = threes(board, mover)) {
        return *seen;
    }
    // The usual turn: its stone where its own lines grow most, then a red on a pile it does not
    // hold.
    int best = -1;
    int chosen = 0;
    std::uint32_t ties = 0;
    for (int c = 0; c < engine::CELLS; ++c) {
        Board after = board;
        after.push(c, mover);
        const int p = engine::pressure(after, mover);
        // A higher pressure restarts the tie count; the k-th equal one replaces the choice with
        // chance 1/k.
        if (p > best) {
            best = p;
            chosen = c;
            ties = 1;
        } else if (p == best && random.below(++ties) == 0) {
            chosen = c;
        }
    }
    Board after = board;
    after.push(chosen, mover);
    std::uint32_t others = 0;
    int red = -1;
    for (int c = 0; c < engine::CELLS; ++c) {
        // The cell just played now shows the mover's stone, so it drops out; empty piles qualify.
        // If the mover tops all the piles, red stays -1 and the move is the own stone alone.
        if (after.top(c) != mover && random.below(++others) == 0) {
            red = c;
        }
    }
    Move move;
    move.add(engine::Action::own, chosen);
    if (red >= 0) {
        move.add(engine::Action::red, red);
    }
    return move;
}

Move careless_move(const Board& board, Stone mover, double epsilon, Random& random, bool* lapsed) {
    const bool lapse = random.chance(epsilon);
    if (lapsed) {
        *lapsed = lapse;
    }
    return lapse ? random_move(board, mover, random) : careful_move(board, mover, random);
}

}  // namespace quillane::arena
