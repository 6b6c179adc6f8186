// The arena's reference players: random, careful, a beginner's blocker, and careful with lapses.
#include "engine/arena/players.hpp"

#include <bit>

#include "engine/move_list_impl.hpp"
#include "engine/player.hpp"

namespace quillane::arena {

Move random_move(const Board& board, Stone mover, Random& random) {
    std::uint32_t count = 0;
    engine::for_each_move_inlined(board, mover, [&](const Move&, const Board&) { ++count; });
    std::uint32_t pick = random.below(count);
    Move chosen;
    engine::for_each_move_inlined(board, mover, [&](const Move& move, const Board&) {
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

Move blocker(const Board& board, Stone mover, Random& random) {
    const auto three_in = [&](Stone colour, std::uint16_t line) {
        const unsigned t = board.tops(colour) & line;
        return std::popcount(t) == 3 ? t : 0u;
    };
    for (const std::uint16_t line : engine::LINES) {
        if (three_in(mover, line)) {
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
    return random_move(board, mover, random);
}

Move careless_move(const Board& board, Stone mover, double epsilon, Random& random, bool* lapsed) {
    const bool lapse = random.chance(epsilon);
    if (lapsed) {
        *lapsed = lapse;
    }
    return lapse ? random_move(board, mover, random) : careful_move(board, mover, random);
}

}  // namespace quillane::arena
