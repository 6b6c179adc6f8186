// Advice for a learner and a look back over a game: threatened lines, a turn that stops them, and
// the first turn that left a win.
#include "engine/advice.hpp"

#include <array>

#include "engine/move_list_impl.hpp"
#include "engine/player.hpp"

namespace quillane::engine {
namespace {

const char* colour_word(Stone colour) {
    return colour == Stone::black ? "black" : "white";
}

std::string player_word(Stone colour) {
    return colour == Stone::black ? "Black" : "White";
}

// The lines of `colour`'s tops that are complete.
std::vector<int> complete_lines(const Board& board, Stone colour) {
    std::vector<int> lines;
    for (int l = 0; l < static_cast<int>(LINES.size()); ++l) {
        // A line counts when every one of its cells has a top of this colour, so the masked tops
        // must equal the whole mask; a non-zero overlap would not be enough.
        if ((board.tops(colour) & LINES[l]) == LINES[l]) {
            lines.push_back(l);
        }
    }
    return lines;
}

// How many presses a move takes in the window, End turn included (see presses()).
int press_count(const Move& move) {
    const int n = move.size();
    // A move without steps is End turn alone, and returning here also keeps action(0) from being
    // read on an empty move.
    if (n == 0) {
        return 1;
    }
    // A new turn takes an own stone and then one red without a button. Any other sequence needs
    // one mode button, and one at most, because a button locks the turn. Own then red is 2 + 0 + 1
    // = 3 presses; three reds are 3 + 1 + 1 = 5.
    const bool button =
        move.action(0) != Action::own || (n >= 2 && !(n == 2 && move.action(1) == Action::red));
    return n + (button ? 1 : 0) + 1;
}

// The best so far of the turns considered: the fewest presses first when something must be
// stopped, the most pressure first otherwise; the first found wins a tie.
struct Choice {
    // Fixed from the threats on the board before any turn is considered, so one ordering holds for
    // the whole search.
    bool threatened;
    bool found = false;
    int presses = 0;
    int pressure = 0;

    // With something to stop, 3 presses at pressure 2 beat 4 presses at pressure 9; with nothing
    // to stop, the second beats the first. Both comparisons are strict, which is what keeps the
    // earlier turn on a full tie.
    bool better(int n, int p) const {
        if (!found) {
            return true;
        }
        if (threatened) {
            return n != presses ? n < presses : p > pressure;
        }
        return p != pressure ? p > pressure : n < presses;
    }
    void take(int n, int p) {
        found = true;
        presses = n;
        pressure = p;
    }
};

// Items joined as "a, then b, then c".
std::string then_list(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", then ") + items[i];
    }
    return text;
}

// Lines as words: "row 2", "row 2 and column c", "row 2, column c and the diagonal a1-d4".
std::string lines_words(const std::vector<int>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += i + 1 == lines.size() ? " and " : ", ";
        }
        text += line_name(lines[i]);
    }
    return text;
}

// What the presses do, in words, pressed from this point of the turn.
std::string presses_words(Board board, Stone mover, TurnState turn,
                          const std::vector<Press>& presses) {
    std::vector<std::string> items;
    for (const Press p : presses) {
        // The press is applied before it is worded because its meaning depends on the turn so far:
        // the same cell press may place an own stone, place a red one or take a top. Board and
        // turn are copies, so the replay leaves the caller's untouched.
        const Effect effect = press_in_turn(board, turn, mover, p);
        const std::string cell = is_cell(p) ? cell_name(static_cast<int>(p)) : std::string();
        // Buttons are worded from the press itself, and their `continue` moves on to the next
        // press, past the second switch. Cell presses fall through to be worded by their effect,
        // and one that changed nothing adds no words.
        switch (p) {
            case Press::colour:
                items.push_back("press " + player_word(mover) + " to move");
                continue;
            case Press::neutral:
                items.push_back("press 3 red stones");
                continue;
            case Press::remove:
                items.push_back("press Remove 2 tops");
                continue;
            case Press::end_turn:
                items.push_back("press End turn");
                continue;
            default:
                break;
        }
        switch (effect) {
            case Effect::own:
                items.push_back("put a " + std::string(colour_word(mover)) + " stone on " + cell);
                break;
            case Effect::red:
                items.push_back("put a red stone on " + cell);
                break;
            case Effect::take:
                items.push_back("take the top off " + cell);
                break;
            case Effect::nothing:
            case Effect::mode:
                break;
        }
    }
    return then_list(items);
}

// `from_red`: the lowest cell the next red may go on. Red stones in a row land in any order to the
// same piles and never complete a line, so only one order of each set is walked.
void rest_of_turn(const Board& board, Stone mover, TurnState turn, std::uint16_t cells,
                  int from_red, std::vector<Press>& path,
                  const std::function<void(const std::vector<Press>&, const Board&)>& visit) {
    // Stopping here is itself one way to finish the turn, so each point is visited before it is
    // extended. The first visit therefore has an empty path and the board as given.
    visit(path, board);
    // An unlocked turn may take a button even after stones have been placed. Each button locks the
    // turn, so a path holds at most one and this branch cannot recurse without end.
    if (!turn.locked) {
        for (const Press button : {Press::colour, Press::neutral, Press::remove}) {
            Board next = board;
            TurnState after = turn;
            press_in_turn(next, after, mover, button);
            path.push_back(button);
            rest_of_turn(next, mover, after, cells, 0, path, visit);
            path.pop_back();
        }
    }
    // Tested after the buttons, not before: a button sets the moves left afresh, so an unlocked
    // turn with none left can still go on.
    if (turn.moves_left <= 0) {
        return;
    }
    const bool red = turn.mode == Mode::neutral;
    // Starting at the last red's own cell, not the one after it, keeps several reds on one pile
    // possible. Reds on cells 2, 5, 5 are walked once; 5, 2, 5 is skipped as the same set.
    for (int c = red ? from_red : 0; c < CELLS; ++c) {
        // Taking from an empty pile leaves the board, the mode and the moves left as they were, so
        // recursing on it would never end. It has to be skipped here.
        if (!(cells & bit(c)) || (turn.mode == Mode::remove && board.top(c) == Stone::none)) {
            continue;
        }
        Board next = board;
        TurnState after = turn;
        const Effect effect = press_in_turn(next, after, mover, cell_press(c));
        // One path vector is shared by the whole walk and restored by the pop below. A visitor
        // gets a reference to it and must copy what it wants to keep.
        path.push_back(cell_press(c));
        // A red stone never completes a line; an own stone or a top taken off may.
        if (effect != Effect::red && winner(next) != Stone::none) {
            visit(path, next);  // the game ends at this press
        } else {
            rest_of_turn(next, mover, after, cells, red ? c : 0, path, visit);
        }
        path.pop_back();
    }
}

}  // namespace

std::vector<int> winnable_lines(const Board& board, Stone colour) {
    const Reach r = reach(board, colour);
    std::vector<int> lines;
    // Indices come out in ascending order, which is why the worded lists name rows first, then
    // columns, then diagonals.
    for (int l = 0; l < static_cast<int>(LINES.size()); ++l) {
        if (winnable(LINES[l], r)) {
            lines.push_back(l);
        }
    }
    return lines;
}

std::string line_name(int line) {
    if (line < 4) {
        return "row " + std::to_string(line + 1);
    }
    if (line < 8) {
        return std::string("column ") + static_cast<char>('a' + line - 4);
    }
    return "the diagonal " + line_ends(line);
}

std::string line_ends(int line) {
    const unsigned cells = LINES[line];
    // The lowest and highest set bits of the mask are the line's two end cells. The mask must not
    // be zero, since both builtins are undefined for it.
    const int first = __builtin_ctz(cells);
    const int last = 31 - __builtin_clz(cells);
    // The diagonal from the bottom left is named from there, as it is drawn.
    return line == 9 ? cell_name(last) + "-" + cell_name(first)
                     : cell_name(first) + "-" + cell_name(last);
}

// Changes the board and the turn in place and reports what happened. The walk, the wording and
// steps_of all go through it, so a change to the rules here reaches all three alike. Ending the
// turn is left to the caller.
Effect press_in_turn(Board& board, TurnState& turn, Stone mover, Press press) {
    switch (press) {
        case Press::colour:
        case Press::neutral:
        case Press::remove:
            if (turn.locked) {
                return Effect::nothing;
            }
            turn.mode = press == Press::colour    ? Mode::both
                        : press == Press::neutral ? Mode::neutral
                                                  : Mode::remove;
            // The count is replaced, not added to: whatever was left before the button is dropped,
            // and 3 reds or 2 other moves begin from here.
            turn.moves_left = press == Press::neutral ? 3 : 2;
            turn.locked = true;
            return Effect::mode;
        case Press::end_turn:
        case Press::elsewhere:
            return Effect::nothing;
        default:
            break;
    }
    // Placed after the buttons so that they still work with no moves left; only cell presses are
    // stopped by this.
    if (turn.moves_left <= 0) {
        return Effect::nothing;
    }
    const int cell = static_cast<int>(press);
    switch (turn.mode) {
        case Mode::neutral:
            --turn.moves_left;
            board.push(cell, Stone::red);
            return Effect::red;
        // The own stone comes first and the mode then turns neutral, so the next cell press places
        // a red. From a new turn, two cell presses give own then red, with moves left going 2, 1,
        // 0.
        case Mode::both:
            --turn.moves_left;
            board.push(cell, mover);
            turn.mode = Mode::neutral;
            return Effect::own;
        case Mode::remove:
            if (board.top(cell) == Stone::none) {
                return Effect::nothing;  // taking from an empty pile costs nothing
            }
            --turn.moves_left;
            board.pop(cell);
            return Effect::take;
    }
    return Effect::nothing;
}

void for_each_rest_of_turn(
    const Board& board, Stone mover, TurnState turn,
    const std::function<void(const std::vector<Press>&, const Board&)>& visit,
    std::uint16_t cells) {
    std::vector<Press> path;
    // Reds placed before this call set no lower bound, so the first red walked may go on any
    // allowed cell.
    rest_of_turn(board, mover, turn, cells, 0, path, visit);
}

// A press alone does not say whether it placed an own stone, a red one or took a top, so the
// presses are replayed on a copy and each effect is turned into an action. Buttons and presses
// without effect add no step.
Move steps_of(const Board& board, Stone mover, TurnState turn, const std::vector<Press>& presses) {
    Board b = board;
    Move move;
    for (const Press p : presses) {
        const Effect e = press_in_turn(b, turn, mover, p);
        // Steps beyond the most a Move can hold are dropped without a sign, though the replay
        // still applies them to the board copy.
        if ((e == Effect::own || e == Effect::red || e == Effect::take) &&
            move.size() < Move::MAX_STEPS) {
            move.add(e == Effect::own   ? Action::own
                     : e == Effect::red ? Action::red
                                        : Action::take,
                     static_cast<int>(p));
        }
    }
    return move;
}

// Looks for a win first, and otherwise for the best turn that leaves the other side none. A new
// turn is searched through the move list; a turn already begun is searched press by press, because
// its mode, lock and moves left limit what can follow.
Advice advise(const Board& board, Stone mover, TurnState turn) {
    const Stone them = opponent(mover);
    Advice advice;
    advice.threats = winnable_lines(board, them);
    Choice choice{!advice.threats.empty()};
    if (turn == TurnState{}) {
        // A whole turn ahead: the move list, reds only where they can stop something.
        if (can_win(board, mover)) {
            const Move win = winning_move(board, mover);
            advice.presses = presses(win);
            advice.presses.pop_back();  // the game ends at the winning press: no End turn
            advice.wins = complete_lines(apply(board, win, mover), mover);
            return advice;
        }
        std::optional<Move> best;
        for_each_move_inlined(
            board, mover,
            [&](const Move& move, const Board& after) {
                // Turns that fail this test never reach the choice, so pressure and press count
                // rank only those that pass.
                if (!is_safe(move, after, mover)) {
                    return;
                }
                const int n = press_count(move);
                const int p = pressure(after, mover);
                if (choice.better(n, p)) {
                    choice.take(n, p);
                    best = move;
                }
            },
            defending_cells(board, mover));
        // When no turn passed, the presses stay empty, which advice_words and first_lapse read as
        // nothing holding.
        if (best) {
            advice.presses = presses(*best);
        }
        return advice;
    }
    // Partway through the turn: every way the rest of it can go, press by press.
    std::vector<Press> best;
    // Kept apart from `best` so that a win is preferred whatever the other paths score. The
    // shortest winning path is kept, and the first found among equals.
    std::optional<std::vector<Press>> win;
    for_each_rest_of_turn(board, mover, turn,
                          [&](const std::vector<Press>& path, const Board& after) {
                              const Stone verdict = winner(after);
                              if (verdict == mover) {
                                  if (!win || path.size() < win->size()) {
                                      win = path;
                                  }
                                  return;
                              }
                              // The mover's own win has returned above, so a verdict here means
                              // the press gave the game away. Endings that leave the other side a
                              // win are dropped too.
                              if (verdict != Stone::none || can_win(after, them)) {
                                  return;
                              }
                              // The extra one is End turn, which the path leaves out; press_count
                              // counts it as well.
                              const int n = static_cast<int>(path.size()) + 1;
                              const int p = pressure(after, mover);
                              if (choice.better(n, p)) {
                                  choice.take(n, p);
                                  best = path;
                                  // Every path kept here gains End turn, so an empty `best` can
                                  // only mean that no ending held. Ending the turn at once is a
                                  // candidate too, kept as End turn alone.
                                  best.push_back(Press::end_turn);
                              }
                          });
    if (win) {
        advice.presses = *win;
        Board after = board;
        TurnState t = turn;
        // Only the presses of the win were kept, so they are replayed to get the final board and
        // read off the completed lines.
        for (const Press p : *win) {
            press_in_turn(after, t, mover, p);
        }
        advice.wins = complete_lines(after, mover);
    } else {
        advice.presses = best;
    }
    return advice;
}

// The board and turn must be those the advice was made for, since the presses are replayed from
// them to be worded. A win is reported before any threat, as it ends the game first.
std::string advice_words(const Board& board, Stone mover, TurnState turn, const Advice& advice) {
    const std::string them = player_word(opponent(mover));
    const std::string steps = presses_words(board, mover, turn, advice.presses);
    if (!advice.wins.empty()) {
        return player_word(mover) + " can win now on " + lines_words(advice.wins) + ": " + steps +
               ".";
    }
    if (advice.threats.empty()) {
        return them + " cannot win next turn as the board stands. A turn that builds: " + steps +
               ".";
    }
    const std::string threat = them + " can win next turn on " + lines_words(advice.threats) + ". ";
    // Advice that stops the threats holds at least End turn, so an empty list means that none was
    // found.
    if (advice.presses.empty()) {
        return threat + "Nothing left in this turn stops " +
               (advice.threats.size() == 1 ? "it." : "them all.");
    }
    return threat + (advice.threats.size() == 1 ? "To stop it: " : "To stop them: ") + steps + ".";
}

std::optional<Lapse> first_lapse(const std::vector<Move>& turns, Stone side) {
    Game game;
    for (std::size_t i = 0; i < turns.size() && game.winner == Stone::none; ++i) {
        const Stone mover = game.mover;
        // Taken before the move is played: the advice and the returned lapse both need the
        // position the turn started from.
        const Board before = game.board();
        game.play(turns[i]);
        // The other side's turns are skipped, and so is a turn that wins for `side`, since no
        // reply follows it.
        if (mover != side || game.winner == side) {
            continue;
        }
        const Stone them = opponent(side);
        const Board after = game.board();
        // Two cases count as a lapse: the turn itself completed a line for the other side, or it
        // left one within reach. The lines reported below come from the matching test.
        if (game.winner == them || can_win(after, them)) {
            const Advice advice = advise(before, side, TurnState{});
            std::optional<Move> held;
            if (!advice.presses.empty()) {
                held = steps_of(before, side, TurnState{}, advice.presses);
            }
            return Lapse{
                static_cast<int>(i) + 1,
                turns[i],
                game.winner == them ? complete_lines(after, them) : winnable_lines(after, them),
                held,
                before,
                advice.presses};
        }
    }
    return std::nullopt;
}

std::optional<Lapse> first_lapse(const std::vector<Press>& presses, Stone side) {
    Game game;
    int turn = 1;
    Board before;
    std::vector<Press> played;
    for (const Press p : presses) {
        if (game.winner != Stone::none) {
            break;
        }
        // Read before the press, which may pass the move to the other side; the check below needs
        // to know who made the turn that just ended.
        const Stone mover = game.mover;
        game.press(p);
        const bool ended = p == Press::end_turn || game.winner != Stone::none;
        // End turn changes no pile, so it is left out of the presses that steps_of later turns
        // into the move played.
        if (p != Press::end_turn) {
            played.push_back(p);
        }
        if (!ended) {
            continue;
        }
        const Stone them = opponent(side);
        // Checked only once a turn has ended, so a win left open halfway through a turn and closed
        // again before End turn is no lapse.
        if (mover == side && game.winner != side &&
            (game.winner == them || can_win(game.board(), them))) {
            const Advice advice = advise(before, side, TurnState{});
            std::optional<Move> held;
            if (!advice.presses.empty()) {
                held = steps_of(before, side, TurnState{}, advice.presses);
            }
            const Board after = game.board();
            return Lapse{
                turn,
                steps_of(before, side, TurnState{}, played),
                game.winner == them ? complete_lines(after, them) : winnable_lines(after, them),
                held,
                before,
                advice.presses};
        }
        // Reached after each finished turn that was no lapse, whichever side made it, so turn
        // numbers count both sides. The start position and the press list must be renewed
        // together, or the next turn would be replayed from the wrong board.
        ++turn;
        before = game.board();
        played.clear();
    }
    return std::nullopt;
}

std::string lapse_words(const Lapse& lapse, Stone side) {
    const std::string them = player_word(opponent(side));
    std::string words = "Turn " + std::to_string(lapse.turn) + ", " + player_word(side) +
                        "'s, left " + them + " a win on " + lines_words(lapse.lines) + ".";
    // No held presses means advise found no turn that wins or holds from that position.
    if (lapse.held_presses.empty()) {
        return words + " Nothing in that turn would have held.";
    }
    // The held presses were advised for a whole turn, so they are replayed from the saved position
    // with a new turn state, not from the board after the lapse.
    return words + " What would have held: " +
           presses_words(lapse.before, side, TurnState{}, lapse.held_presses) + ".";
}

}  // namespace quillane::engine
