// Moves: their shapes, the presses that play them, and their text form.
#include "engine/moves.hpp"

#include <algorithm>

namespace quillane::engine {
namespace {

// Every shape a turn can take (see Move); the list is closed under prefixes.
constexpr std::string_view SHAPES[] = {
    "",    "O",    "OR",    "OO", "OOR", "ORO", "OROR", "R",   "RR",   "RRR",
    "ORR", "ORRR", "ORRRR", "X",  "XX",  "OX",  "OXX",  "ORX", "ORXX",
};

// Indexed by the numeric value of Action, so the order here must follow that enum.
constexpr char LETTERS[] = {'O', 'R', 'X'};

}  // namespace

std::string Move::shape() const {
    std::string letters;
    for (int i = 0; i < size_; ++i) {
        letters += LETTERS[static_cast<int>(action(i))];
    }
    return letters;
}

bool Move::well_formed() const {
    const std::string letters = shape();
    return std::find(std::begin(SHAPES), std::end(SHAPES), letters) != std::end(SHAPES);
}

// Relies on a well-formed move: the branches tell apart only the listed shapes, and a pass yields
// End turn alone.
std::vector<Press> presses(const Move& move) {
    const std::string shape = move.shape();
    std::vector<Press> out;
    const auto cells = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            out.push_back(cell_press(move.cell(i)));
        }
    };
    const int n = move.size();
    if (n > 0 && shape[0] != 'O') {
        // Red stones or removals only: their button, then the cells.
        out.push_back(shape[0] == 'R' ? Press::neutral : Press::remove);
        cells(0, n);
    } else if (n <= 2 && shape != "OO" && shape != "OX") {
        cells(0, n);  // O or O R: no button at all
    } else {
        // The first one or two cells as usual, then the button that starts the rest.
        const bool red_first = shape[1] == 'R' && (shape.size() < 3 || shape[2] != 'R' || n == 5);
        // A red goes before the button unless the neutral button has to cover it too. O R R R is
        // O, neutral, three reds, while O R R R R has one red too many for that and becomes O R,
        // neutral, three reds. O R O and O R X also keep their red in front.
        const int before = red_first ? 2 : 1;
        cells(0, before);
        const char next = shape[before];
        out.push_back(next == 'O' ? Press::colour : next == 'R' ? Press::neutral : Press::remove);
        cells(before, n);
    }
    out.push_back(Press::end_turn);
    return out;
}

std::string cell_name(int cell) {
    // Cell 6 is column 2, row 1 counted from zero, so it reads "c2".
    return {static_cast<char>('a' + cell % 4), static_cast<char>('1' + cell / 4)};
}

std::string to_text(const Move& move) {
    if (move.size() == 0) {
        return "pass";
    }
    std::string text;
    for (int i = 0; i < move.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += static_cast<char>(LETTERS[static_cast<int>(move.action(i))] - 'A' + 'a');
        text += cell_name(move.cell(i));
    }
    return text;
}

std::optional<Move> parse_move(std::string_view text) {
    Move move;
    if (text == "pass") {
        return move;
    }
    // A step takes three characters and a comma, hence the stride of 4. In "ob2,rc3" the second
    // step starts at 4 and ends exactly at length 7. Empty text and a trailing comma both fail the
    // length test.
    for (std::size_t i = 0;; i += 4) {
        // The step limit is checked before adding, because add() itself does not check and a sixth
        // step would write past the array.
        if (i + 3 > text.size() || move.size() == Move::MAX_STEPS) {
            return std::nullopt;
        }
        const char a = text[i];
        const char column = text[i + 1];
        const char row = text[i + 2];
        if ((a != 'o' && a != 'r' && a != 'x') || column < 'a' || column > 'd' || row < '1' ||
            row > '4') {
            return std::nullopt;
        }
        move.add(a == 'o'   ? Action::own
                 : a == 'r' ? Action::red
                            : Action::take,
                 (row - '1') * 4 + (column - 'a'));
        if (i + 3 == text.size()) {
            break;
        }
        if (text[i + 3] != ',') {
            return std::nullopt;
        }
    }
    // Readable steps can still form no turn: "rb1,ob2" gives R O, which is not in SHAPES.
    if (!move.well_formed()) {
        return std::nullopt;
    }
    return move;
}

// The board is a copy, so the caller's stays unchanged. Steps must run in order: in
// "oc1,rb1,xc1,xc1" the first removal takes back the own stone and only the second reaches the old
// top of c1.
Board apply(Board board, const Move& move, Stone mover) {
    for (int i = 0; i < move.size(); ++i) {
        switch (move.action(i)) {
            case Action::own:
                board.push(move.cell(i), mover);
                break;
            case Action::red:
                board.push(move.cell(i), Stone::red);
                break;
            case Action::take:
                board.pop(move.cell(i));
                break;
        }
    }
    return board;
}

}  // namespace quillane::engine
