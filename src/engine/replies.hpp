// The careless replies the hard level imagines to each of its candidate moves, and what a reply
// leaves the mover: thousands of them a move, judged from masks.
#pragma once

#include <array>
#include <cstdint>

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/random.hpp"

namespace quillane::engine {

// What a reply does to each cell: stones put on it (exactly one, or more), or tops taken off it
// (one, or two). For the turns a careless player makes here (stones first, then tops taken off
// other piles) that is all it takes to tell what the other side can reach afterwards, whatever
// the board.
struct ReplyEffect {
    std::uint16_t once = 0;
    std::uint16_t more = 0;
    std::uint16_t took_one = 0;
    std::uint16_t took_two = 0;

    // The effect of a move whose removals are all on piles it put no stone on.
    static ReplyEffect of(const Move& reply);
};

// What a careless reply could spoil of one side's position: its reach, the stones below its tops
// that taking tops off would show, and the lines it could win now.
struct Standing {
    Standing() = default;
    Standing(const Board& board, Stone me);

    Reach reach{};
    // Cells whose stone `depth` places down is this side's (mine[depth]) or someone else's, red
    // included (foreign[depth]), for depths 1 to 3.
    std::array<std::uint16_t, 4> mine{};
    std::array<std::uint16_t, 4> foreign{};
    std::uint16_t threats = 0;  // the lines it could win now, as a set of indices into LINES
};

// Whether, after this reply, the side could win within its next turn, or has won at once (a top
// taken off showed its line). The same verdict as playing the reply on the board, when the other
// side could not win in its turn (the search only asks of such boards). Inline: the search asks
// it thousands of times a move.
inline bool punished(const Standing& s, const ReplyEffect& r) {
    const auto mask = [](unsigned bits) { return static_cast<std::uint16_t>(bits); };
    const std::uint16_t touched = r.once | r.more | r.took_one | r.took_two;
    // A pile covered once shows someone else's stone over what was its top; one top taken off
    // shows the stone one place down, over the one below it; two, the next ones down.
    const Reach after{
        mask((s.reach.tops & ~touched) | (r.took_one & s.mine[1]) | (r.took_two & s.mine[2])),
        mask((s.reach.under & ~touched) | (s.reach.tops & r.once) |
             (r.took_one & s.foreign[1] & s.mine[2]) | (r.took_two & s.foreign[2] & s.mine[3]))};
    if ((r.took_one | r.took_two) == 0) {
        // Stones put on piles only ever take reach away: of the lines that could not be won
        // before, none can be now.
        for (unsigned lines = s.threats; lines != 0; lines &= lines - 1) {
            if (winnable(LINES[__builtin_ctz(lines)], after)) {
                return true;
            }
        }
        return false;
    }
    for (const std::uint16_t line : LINES) {
        if ((after.tops & line) == line) {
            return true;
        }
    }
    return can_win(after);
}

// Draws the replies a player picking any turn at all would make, in about the proportions of the
// whole list of moves: an own stone and up to four reds (each set of reds once, whatever their
// order: nearly half the list), two own stones and reds, red stones alone, and turns that take one
// or two tops off, as many as the board's piles allow.
class CarelessReplies {
public:
    explicit CarelessReplies(const Board& board);
    Move draw(Random& random) const;

private:
    enum Kind { pass, reds, own_and_reds, two_own, take, own_take, own_red_take, red_take, KINDS };
    void takes(Move& move, std::uint16_t touched, int most, Random& random) const;

    std::array<int, CELLS> stones_{};  // the cells with at least one stone
    int stone_count_ = 0;
    std::uint16_t two_stones_ = 0;         // cells with at least two
    std::array<double, KINDS> classes_{};  // running totals of the kinds' weights
};

}  // namespace quillane::engine
