// The careless replies the hard level imagines: drawn as the move list holds them, judged by masks.
#include "engine/replies.hpp"

#include <algorithm>

namespace quillane::engine {
namespace {

int count_bits(unsigned x) {
    int n = 0;
    for (; x != 0; x &= x - 1) {
        ++n;
    }
    return n;
}

// A set of k reds drawn evenly among all such sets (cells may repeat), as the move list holds each
// once: k distinct numbers below 16 + k - 1 by Floyd's sampling, in order, the i-th lowered by i.
void add_reds(Move& move, int k, Random& random) {
    const int n = CELLS + k - 1;
    std::array<int, 4> chosen{};
    int size = 0;
    for (int j = n - k; j < n; ++j) {
        const int t = static_cast<int>(random.below(static_cast<std::uint32_t>(j + 1)));
        const bool taken =
            std::find(chosen.begin(), chosen.begin() + size, t) != chosen.begin() + size;
        chosen[size++] = taken ? j : t;
    }
    std::sort(chosen.begin(), chosen.begin() + size);
    for (int i = 0; i < size; ++i) {
        move.add(Action::red, chosen[i] - i);
    }
}

}  // namespace

ReplyEffect ReplyEffect::of(const Move& reply) {
    // Per pile, stones put on it less tops taken off it: stones come first, so a top taken off
    // takes back one of them while there are any, and the pile's own tops after that.
    std::array<int, CELLS> net{};
    unsigned touched = 0;
    for (int i = 0; i < reply.size(); ++i) {
        net[reply.cell(i)] += reply.action(i) == Action::take ? -1 : 1;
        touched |= bit(reply.cell(i));
    }
    ReplyEffect effect;
    for (; touched != 0; touched &= touched - 1) {
        const int c = __builtin_ctz(touched);
        std::uint16_t& to = net[c] == 1    ? effect.once
                            : net[c] > 1   ? effect.more
                            : net[c] == -1 ? effect.took_one
                                           : effect.took_two;
        to |= net[c] != 0 ? bit(c) : 0;
    }
    return effect;
}

Standing::Standing(const Board& board, Stone me) : reach(engine::reach(board, me)) {
    for (int cell = 0; cell < CELLS; ++cell) {
        for (int depth = 1; depth < 4; ++depth) {
            const Stone s = board.at(cell, depth);
            if (s == me) {
                mine[depth] |= bit(cell);
            } else if (s != Stone::none) {
                foreign[depth] |= bit(cell);
            }
        }
    }
    for (int l = 0; l < static_cast<int>(LINES.size()); ++l) {
        if (winnable(LINES[l], reach)) {
            threats |= bit(l);
        }
    }
}

CarelessReplies::CarelessReplies(const Board& board) {
    for (int c = 0; c < CELLS; ++c) {
        if (board.top(c) != Stone::none) {
            stones_[stone_count_++] = c;
            if (board.at(c, 1) != Stone::none) {
                two_stones_ |= bit(c);
            }
        }
    }
    // How many moves of each kind the list holds, near enough: the placements' counts are exact
    // (sets of reds counted once); removals are counted on the piles a move leaves untouched.
    const double piles = stone_count_;
    const double deep = count_bits(two_stones_);
    const auto takings = [&](double n) {  // one top, two of one pile, or one each of two piles
        return piles > 0 ? n + deep * n / piles + n * (n - 1) / 2 : 0.0;
    };
    const std::array<double, KINDS> weights{
        1,                                   // pass
        16 + 136 + 816,                      // one to three reds
        16.0 * (1 + 16 + 136 + 816 + 3876),  // an own stone and up to four reds
        25144,                               // two own stones (and reds)
        takings(piles),                      // tops off
        16 * takings(piles * 15 / 16),       // an own stone, then tops off
        256 * takings(piles * 14 / 16),      // an own stone and a red, then tops off
        16 * piles,                          // a red stays, one top goes
    };
    double total = 0;
    for (int k = 0; k < KINDS; ++k) {
        total += weights[k];
        classes_[k] = total;
    }
}

Move CarelessReplies::draw(Random& random) const {
    const double r = static_cast<double>(random.next() >> 11) * 0x1p-53 * classes_[KINDS - 1];
    int kind = 0;
    while (kind + 1 < KINDS && r >= classes_[kind]) {
        ++kind;
    }
    const auto cell = [&] { return static_cast<int>(random.below(CELLS)); };
    Move move;
    switch (static_cast<Kind>(kind)) {
        case pass:
        case KINDS:  // never drawn: the number of kinds
            break;
        case reds: {
            const std::uint32_t k = random.below(968);  // 16 sets of one, 136 of two, 816 of three
            add_reds(move, k < 16 ? 1 : k < 152 ? 2 : 3, random);
            break;
        }
        case own_and_reds: {
            move.add(Action::own, cell());
            const std::uint32_t k = random.below(4845);  // 1 + 16 + 136 + 816 + 3876 sets
            add_reds(move, k < 1 ? 0 : k < 17 ? 1 : k < 153 ? 2 : k < 969 ? 3 : 4, random);
            break;
        }
        case two_own: {
            // Nine in ten of these are own, red, own, red, on cells near enough independent.
            const int a = cell();
            const int b = cell();
            const int c = cell();
            move.add(Action::own, a).add(Action::red, b).add(Action::own, c);
            move.add(Action::red, cell());
            break;
        }
        case take:
            takes(move, 0, 2, random);
            break;
        case own_take: {
            const int a = cell();
            move.add(Action::own, a);
            takes(move, bit(a), 2, random);
            break;
        }
        case own_red_take: {
            const int a = cell();
            const int b = cell();
            move.add(Action::own, a).add(Action::red, b);
            takes(move, static_cast<std::uint16_t>(bit(a) | bit(b)), 2, random);
            break;
        }
        case red_take: {
            // An own stone on a pile and a red elsewhere, then the own stone and that pile's top
            // taken off.
            const int b = cell();
            Move first;
            takes(first, bit(b), 1, random);
            if (first.size() == 1) {
                const int c = first.cell(0);
                move.add(Action::own, c).add(Action::red, b).add(Action::take, c);
                move.add(Action::take, c);
            }
            break;
        }
    }
    return move;
}

// One or two tops taken off piles the move has not touched (at most `most`), in the proportions
// the list has: one top, two of one pile, one each of two piles.
void CarelessReplies::takes(Move& move, std::uint16_t touched, int most, Random& random) const {
    std::array<int, CELLS> open{};
    int n = 0;
    int deep = 0;
    for (int i = 0; i < stone_count_; ++i) {
        if (!(touched & bit(stones_[i]))) {
            open[n++] = stones_[i];
            deep += (two_stones_ & bit(stones_[i])) ? 1 : 0;
        }
    }
    if (n == 0) {
        return;
    }
    const int twice = most > 1 ? deep : 0;
    const int pairs = most > 1 ? n * (n - 1) / 2 : 0;
    const auto r = static_cast<int>(random.below(static_cast<std::uint32_t>(n + twice + pairs)));
    const auto below = [&](int count) {
        return static_cast<int>(random.below(static_cast<std::uint32_t>(count)));
    };
    if (r < n) {
        move.add(Action::take, open[below(n)]);
    } else if (r < n + twice) {
        // The k-th of the open piles with two stones or more.
        int k = below(deep);
        for (int i = 0; i < n; ++i) {
            if ((two_stones_ & bit(open[i])) && k-- == 0) {
                move.add(Action::take, open[i]).add(Action::take, open[i]);
                break;
            }
        }
    } else {
        const int first = below(n);
        int second = below(n - 1);
        second += second >= first ? 1 : 0;
        move.add(Action::take, open[first]).add(Action::take, open[second]);
    }
}

}  // namespace quillane::engine
