// The board as the engine searches it: the top sixteen stones of each pile, tops as bit masks,
// lines.
#pragma once

#include <array>
#include <cstdint>

namespace quillane::engine {

// Two bits a stone; `none` is what an empty pile shows.
enum class Stone : std::uint8_t { none = 0, black = 1, white = 2, red = 3 };

constexpr Stone opponent(Stone colour) {
    return colour == Stone::black ? Stone::white : Stone::black;
}

// Cells are numbered row by row from the top left: cell = 4 × row + column.
constexpr int CELLS = 16;
constexpr std::uint16_t bit(int cell) {
    return static_cast<std::uint16_t>(1u << cell);
}

// The ten lines in the order the game judges them: rows top to bottom, columns left to right,
// the main diagonal, then the diagonal from the bottom left to the top right.
inline constexpr std::array<std::uint16_t, 10> LINES{
    0x000F, 0x00F0, 0x0F00, 0xF000,  // rows
    0x1111, 0x2222, 0x4444, 0x8888,  // columns
    0x8421, 0x1248,                  // diagonals
};

// For each cell, the lines through it as a 10-bit set of indices into LINES.
inline constexpr std::array<std::uint16_t, CELLS> LINES_THROUGH = [] {
    std::array<std::uint16_t, CELLS> through{};
    for (int c = 0; c < CELLS; ++c) {
        for (int l = 0; l < 10; ++l) {
            if (LINES[l] & bit(c)) {
                through[c] = static_cast<std::uint16_t>(through[c] | (1u << l));
            }
        }
    }
    return through;
}();

// The top sixteen stones of every pile, exact as long as no pile has lost more than its window
// below: a pile deeper than sixteen forgets its bottom stones, and sixteen removals from a full
// window would show it empty. The engine loads a Board from the exact game (Game) before every
// decision and looks at most two turns ahead, at most four removals on one pile, so what it
// reads is always exact. Tops and the stones under them are also kept as masks, because the
// win tests only look at those.
class Board {
public:
    Stone top(int cell) const { return static_cast<Stone>(piles_[cell] & 3u); }
    // The stone `depth` places below the top (0 is the top), within the window.
    Stone at(int cell, int depth) const {
        return static_cast<Stone>((piles_[cell] >> (2 * depth)) & 3u);
    }
    std::uint32_t window(int cell) const { return piles_[cell]; }

    void push(int cell, Stone stone) {
        const std::uint32_t old = piles_[cell];
        piles_[cell] = (old << 2) | static_cast<std::uint32_t>(stone);
        set_masks(cell, stone, static_cast<Stone>(old & 3u));
    }
    // Takes the top stone off; an empty pile stays as it is.
    void pop(int cell) {
        const std::uint32_t now = piles_[cell] >> 2;
        piles_[cell] = now;
        set_masks(cell, static_cast<Stone>(now & 3u), static_cast<Stone>((now >> 2) & 3u));
    }

    // Cells whose top is `colour` (black or white).
    std::uint16_t tops(Stone colour) const {
        return static_cast<std::uint16_t>(tops_ >> shift(colour));
    }
    // Cells whose second stone, right under the top, is `colour`.
    std::uint16_t seconds(Stone colour) const {
        return static_cast<std::uint16_t>(seconds_ >> shift(colour));
    }

    friend bool operator==(const Board&, const Board&) = default;

private:
    static constexpr unsigned shift(Stone colour) { return colour == Stone::white ? 16 : 0; }
    static constexpr std::uint32_t colour_bit(Stone s) {
        return s == Stone::black ? 1u : s == Stone::white ? (1u << 16) : 0u;
    }
    void set_masks(int cell, Stone top, Stone second) {
        const std::uint32_t clear = ~(0x10001u << cell);
        tops_ = (tops_ & clear) | (colour_bit(top) << cell);
        seconds_ = (seconds_ & clear) | (colour_bit(second) << cell);
    }

    std::array<std::uint32_t, CELLS> piles_{};  // top stone in the lowest two bits
    std::uint32_t tops_ = 0;                    // bit c: black top at c; bit 16 + c: white top at c
    std::uint32_t seconds_ = 0;                 // the same for the stone under the top
};

// The colour of the game's verdict on these tops: the last won line in judging order, as the game
// reports it, or none when no line is won. Inline: the search asks it of every board it makes.
inline Stone winner(const Board& board) {
    const std::uint16_t black = board.tops(Stone::black);
    const std::uint16_t white = board.tops(Stone::white);
    Stone verdict = Stone::none;
    for (const std::uint16_t line : LINES) {
        if ((black & line) == line) {
            verdict = Stone::black;
        } else if ((white & line) == line) {
            verdict = Stone::white;
        }
    }
    return verdict;
}

// Whether the top at `cell` completes a line of its colour.
inline bool completes_line(const Board& board, int cell) {
    const Stone colour = board.top(cell);
    if (colour != Stone::black && colour != Stone::white) {
        return false;
    }
    const std::uint16_t mine = board.tops(colour);
    for (unsigned through = LINES_THROUGH[cell]; through != 0; through &= through - 1) {
        const std::uint16_t line = LINES[__builtin_ctz(through)];
        if ((mine & line) == line) {
            return true;
        }
    }
    return false;
}

// What one turn of `colour` can reach on the board: the cells showing its top, and the cells with
// its stone right under a foreign top (a removal shows it).
struct Reach {
    std::uint16_t tops;
    std::uint16_t under;
};
inline Reach reach(const Board& board, Stone colour) {
    const std::uint16_t tops = board.tops(colour);
    return {tops, static_cast<std::uint16_t>(board.seconds(colour) & ~tops)};
}

// Whether a turn of the colour with this reach can complete `line`. A turn can set at most two
// cells to its own colour (own stone, colour button, own stone), or one cell and then take two
// tops off (own stone, remove button, two removals), which shows a stone one place down on two
// cells. Stones lower down cannot be reached. So the turn completes the line exactly when it has
// two of its tops there, or one of its tops and two cells with its stone right under a foreign
// top.
inline bool winnable(std::uint16_t line, Reach reach) {
    const unsigned t = reach.tops & line;
    const unsigned u = reach.under & line;
    // x & (x - 1) clears the lowest bit: what is left means two or more cells.
    return (t & (t - 1)) != 0 || (t != 0 && (u & (u - 1)) != 0);
}

// Whether a turn of the colour with this reach can complete some line.
inline bool can_win(Reach reach) {
    for (const std::uint16_t line : LINES) {
        if (winnable(line, reach)) {
            return true;
        }
    }
    return false;
}

// Whether `colour`, to move, can complete a line of its own within this turn.
inline bool can_win(const Board& board, Stone colour) {
    return can_win(reach(board, colour));
}

}  // namespace quillane::engine
