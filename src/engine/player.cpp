// The levels of the computer opponent: the winning move, the safe moves, and how they are ranked.
#include "engine/player.hpp"

#include <algorithm>
#include <array>

namespace quillane::engine {
namespace {

// Counts set bits. The masks here hold at most four: a loop over them is cheaper than
// std::popcount, which without a popcnt instruction in the target is a call into the compiler's
// runtime.
int count_bits(unsigned x) {
    int n = 0;
    for (; x != 0; x &= x - 1) {
        ++n;
    }
    return n;
}

// What ranks the safe moves: pressure first, then, where a level samples replies, each sampled
// reply that would leave the mover a win.
struct Weights {
    int threat;       // a line the mover can win next turn
    int threat_cell;  // each cell of such a line the mover holds, on top or right under the top
    int open_top;     // each of the mover's tops on a line with none of the opponent's tops
    int open_under;   // each of the mover's stones right under another top on such a line
    int punished;     // each sampled reply that leaves the mover a win
};
constexpr Weights WEIGHTS{64, 8, 3, 1, 256};

// How much pressure a board puts on the opponent of `me`, who moves next: lines `me` could win
// next turn count most, each by how many of its cells would need covering; then lines being
// built. Higher is better for `me`.
int pressure(const Board& board, Stone me) {
    const Reach mine = reach(board, me);
    const std::uint16_t theirs = board.tops(opponent(me));
    int score = 0;
    for (const std::uint16_t line : LINES) {
        const int t = count_bits(mine.tops & line);
        const int u = count_bits(mine.under & line);
        if (winnable(line, mine)) {
            score += WEIGHTS.threat + WEIGHTS.threat_cell * (t + u);
        } else if ((theirs & line) == 0) {
            score += WEIGHTS.open_top * t + WEIGHTS.open_under * u;  // a line still open to `me`
        }
    }
    return score;
}

// A guess at a random reply's chance to leave `me` a win, from `samples` sampled replies.
int punished_replies(const Board& board, Stone me, int samples, Random& random) {
    const Stone them = opponent(me);
    int punished = 0;
    for (int i = 0; i < samples; ++i) {
        const Move reply = sampled_move(board, random);
        const Board after = apply(board, reply, them);
        if (winner(after) == Stone::none && can_win(after, me)) {
            ++punished;
        }
    }
    return punished;
}

struct Candidate {
    Move move;
    Board after;
    int score;
    std::uint64_t tie;  // random, so equal moves are chosen evenly
};

Move best_of(const Board& board, Stone mover, bool look_at_threats, Search search, Random& random) {
    const int shortlist = search.shortlist;
    const int samples = search.samples;
    std::vector<Candidate> best;
    best.reserve(static_cast<std::size_t>(shortlist) + 1);
    const auto worse = [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score > b.score : a.tie > b.tie;
    };
    const std::uint16_t reds = look_at_threats ? defending_cells(board, mover) : 0;
    for_each_move(
        board, mover,
        [&](const Move& move, const Board& after) {
            if (move.interrupted() || winner(after) != Stone::none) {
                return;
            }
            if (look_at_threats && can_win(after, opponent(mover))) {
                return;
            }
            Candidate c{move, after, pressure(after, mover), random.next()};
            if (static_cast<int>(best.size()) < shortlist) {
                best.push_back(c);
                std::push_heap(best.begin(), best.end(), worse);
            } else if (worse(c, best.front())) {
                std::pop_heap(best.begin(), best.end(), worse);
                best.back() = c;
                std::push_heap(best.begin(), best.end(), worse);
            }
        },
        reds);
    if (best.empty()) {
        return Move{};  // nothing keeps the opponent from winning: pass
    }
    if (samples > 0) {
        for (Candidate& c : best) {
            c.score += WEIGHTS.punished * punished_replies(c.after, mover, samples, random);
        }
    }
    return std::min_element(best.begin(), best.end(), worse)->move;
}

}  // namespace

std::uint16_t defending_cells(const Board& board, Stone mover) {
    const Reach theirs = reach(board, opponent(mover));
    std::uint16_t cells = 0;
    for (const std::uint16_t line : LINES) {
        if (winnable(line, theirs)) {
            cells |= line & (theirs.tops | theirs.under);
        }
    }
    return cells;
}

std::optional<Level> parse_level(std::string_view name) {
    if (name == "easy") {
        return Level::easy;
    }
    if (name == "medium") {
        return Level::medium;
    }
    if (name == "hard") {
        return Level::hard;
    }
    return std::nullopt;
}

const char* level_name(Level level) {
    switch (level) {
        case Level::easy:
            return "easy";
        case Level::medium:
            return "medium";
        case Level::hard:
            break;
    }
    return "hard";
}

Move winning_move(const Board& board, Stone mover) {
    const auto [tops, under] = reach(board, mover);
    std::optional<Move> two;
    std::optional<Move> reveal;
    for (const std::uint16_t line : LINES) {
        const unsigned missing = line & ~tops;
        const int have = 4 - count_bits(missing);
        if (have == 4) {
            continue;  // already won: nothing to do (the game is over)
        }
        if (have == 3) {
            return Move().add(Action::own, __builtin_ctz(missing));
        }
        if (have == 2 && !two) {
            const int first = __builtin_ctz(missing);
            two = Move()
                      .add(Action::own, first)
                      .add(Action::own, __builtin_ctz(missing & ~bit(first)));
        }
        const unsigned revealable = missing & under;
        if (have == 1 && count_bits(revealable) >= 2 && !reveal) {
            const int r1 = __builtin_ctz(revealable);
            const int r2 = __builtin_ctz(revealable & ~bit(r1));
            const int place = __builtin_ctz(missing & ~(bit(r1) | bit(r2)));
            reveal = Move().add(Action::own, place).add(Action::take, r1).add(Action::take, r2);
        }
    }
    return two ? *two : reveal ? *reveal : Move{};
}

Move sampled_move(const Board& board, Random& random) {
    const auto cell = [&] { return static_cast<int>(random.below(CELLS)); };
    const auto stone_cell = [&] {
        std::array<int, CELLS> cells{};
        int n = 0;
        for (int c = 0; c < CELLS; ++c) {
            if (board.top(c) != Stone::none) {
                cells[n++] = c;
            }
        }
        return n == 0 ? -1 : cells[random.below(static_cast<std::uint32_t>(n))];
    };
    Move m;
    // Shares of the list on a busy board, in 1/64: own + 4 red 35, own + 3 red 8, own + red +
    // own + red 12, two own stones otherwise 2, own + removals 1 red + removals 4, others 2.
    const std::uint32_t r = random.below(64);
    if (r < 35) {
        m.add(Action::own, cell());
        for (int i = 0; i < 4; ++i) {
            m.add(Action::red, cell());
        }
    } else if (r < 43) {
        m.add(Action::own, cell());
        for (int i = 0; i < 3; ++i) {
            m.add(Action::red, cell());
        }
    } else if (r < 55) {
        m.add(Action::own, cell()).add(Action::red, cell()).add(Action::own, cell());
        m.add(Action::red, cell());
    } else if (r < 57) {
        m.add(Action::own, cell()).add(Action::own, cell());
    } else if (r < 62) {
        m.add(Action::own, cell());
        if (r >= 58) {
            m.add(Action::red, cell());
        }
        for (int i = 0; i < 2; ++i) {
            const int c = stone_cell();
            if (c >= 0) {
                m.add(Action::take, c);
            }
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            m.add(Action::red, cell());
        }
    }
    return m;
}

Move choose_move(const Board& board, Stone mover, Level level, Random& random) {
    const Oversights rates = oversights(level);
    if (can_win(board, mover) && !random.chance(rates.win)) {
        return winning_move(board, mover);
    }
    const bool look = !random.chance(rates.threat);
    return best_of(board, mover, look, search(level), random);
}

}  // namespace quillane::engine
