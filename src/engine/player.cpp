// The levels of the computer opponent: the winning move, the safe moves, and how they are ranked.
#include "engine/player.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "engine/move_list_impl.hpp"
#include "engine/replies.hpp"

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

// What pressure counts, and how much.
struct Weights {
    int threat;       // a line the mover can win next turn
    int threat_cell;  // each cell of such a line the mover holds, on top or right under the top
    int open_top;     // each of the mover's tops on a line with none of the opponent's tops
    int open_under;   // each of the mover's stones right under another top on such a line
};
constexpr Weights WEIGHTS{64, 8, 3, 1};

// One outcome of the mover's safe moves: a move that reaches it, and how it ranks. Its board is
// made again from the move when it is needed: the table of outcomes stays small.
struct Candidate {
    Move move;
    Reach reach;
    int pressure = 0;
    std::uint64_t tie = 0;             // random, so equal outcomes are chosen evenly
    int punished = 0;                  // imagined replies after which the mover could win
    std::optional<Standing> standing;  // once it is put to replies
};

// Better first: more replies punished, then more pressure, then the random tie.
bool better(const Candidate& a, const Candidate& b) {
    if (a.punished != b.punished) {
        return a.punished > b.punished;
    }
    return a.pressure != b.pressure ? a.pressure > b.pressure : a.tie > b.tie;
}

// Puts every candidate to the same `count` replies, drawn afresh.
void put_to_replies(std::vector<Candidate>& candidates, const Board& board, Stone me,
                    const CarelessReplies& replies, int count, Random& random) {
    for (Candidate& c : candidates) {
        if (!c.standing) {
            c.standing.emplace(apply(board, c.move, me), me);
        }
    }
    for (int i = 0; i < count; ++i) {
        const ReplyEffect reply = ReplyEffect::of(replies.draw(random));
        for (Candidate& c : candidates) {
            c.punished += punished(*c.standing, reply) ? 1 : 0;
        }
    }
}

// The safe moves' outcomes, one candidate each (the one with the most pressure), found through an
// open-addressed table keyed by the reach.
class Outcomes {
public:
    Outcomes(Stone me, Random& random) : me_(me), random_(random), slots_(1024, -1) {}

    void offer(const Move& move, const Board& after) {
        const Reach r = reach(after, me_);
        const std::uint32_t key = key_of(r);
        const int score = pressure(after, me_);
        const std::uint64_t tie = random_.next();
        std::size_t i = slot(key);
        while (slots_[i] >= 0) {
            Candidate& held = candidates_[static_cast<std::size_t>(slots_[i])];
            if (key_of(held.reach) == key) {
                if (score > held.pressure || (score == held.pressure && tie > held.tie)) {
                    held = Candidate{move, r, score, tie, 0, std::nullopt};
                }
                return;
            }
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i] = static_cast<int>(candidates_.size());
        candidates_.push_back(Candidate{move, r, score, tie, 0, std::nullopt});
        if (candidates_.size() * 2 > slots_.size()) {
            grow();
        }
    }

    std::vector<Candidate>& candidates() { return candidates_; }

private:
    static std::uint32_t key_of(Reach r) {
        return static_cast<std::uint32_t>(r.tops) << 16 | r.under;
    }
    std::size_t slot(std::uint32_t key) const {
        return ((key * 0x9E3779B1u) >> 12) & (slots_.size() - 1);
    }
    void grow() {
        slots_.assign(slots_.size() * 2, -1);
        for (std::size_t n = 0; n < candidates_.size(); ++n) {
            std::size_t i = slot(key_of(candidates_[n].reach));
            while (slots_[i] >= 0) {
                i = (i + 1) & (slots_.size() - 1);
            }
            slots_[i] = static_cast<int>(n);
        }
    }
    Stone me_;
    Random& random_;
    std::vector<int> slots_;
    std::vector<Candidate> candidates_;
};

Move best_of(const Board& board, Stone mover, bool look_at_threats, const Search& search,
             Random& random) {
    Outcomes outcomes(mover, random);
    const std::uint16_t reds = look_at_threats ? defending_cells(board, mover) : 0;
    for_each_move_inlined(
        board, mover,
        [&](const Move& move, const Board& after) {
            if (move.interrupted() || winner(after) != Stone::none) {
                return;
            }
            if (look_at_threats && can_win(after, opponent(mover))) {
                return;
            }
            outcomes.offer(move, after);
        },
        reds);
    std::vector<Candidate>& best = outcomes.candidates();
    if (best.empty()) {
        return Move{};  // nothing keeps the opponent from winning: pass
    }
    const CarelessReplies replies(board);
    for (const Search::Round& round : search.rounds) {
        if (round.keep > 0 && static_cast<int>(best.size()) > round.keep) {
            std::partial_sort(best.begin(), best.begin() + round.keep, best.end(), better);
            best.resize(static_cast<std::size_t>(round.keep));
        }
        put_to_replies(best, board, mover, replies, round.replies, random);
    }
    return std::min_element(best.begin(), best.end(), better)->move;
}

}  // namespace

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
