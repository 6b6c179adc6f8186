// Advice for a learner and the look back over a game, on positions built for them: the lines named,
// the words, suggestions that really stop every threat (checked through the exact rules), the rest
// of a turn walked press by press, and the first turn that left the other side a win.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/advice.hpp"
#include "engine/move_list_impl.hpp"
#include "engine/player.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {
namespace {

// A game after turns written as the protocol writes them, separated by blanks.
Game after_turns(const std::string& turns) {
    Game game;
    std::istringstream in(turns);
    for (std::string word; in >> word;) {
        const auto move = parse_move(word);
        EXPECT_TRUE(move) << word;
        game.play(*move);
    }
    return game;
}

std::vector<Move> moves_of(const std::string& turns) {
    std::vector<Move> moves;
    std::istringstream in(turns);
    for (std::string word; in >> word;) {
        moves.push_back(*parse_move(word));
    }
    return moves;
}

TurnState turn_of(const Game& game) {
    return {game.mode, game.max_moves, game.buttons_locked};
}

// Plays the advice's presses through the exact rules and says whether the mover then has won, or
// has left the other side no win.
bool advice_holds(Game game, const Advice& advice) {
    const Stone mover = game.mover;
    for (const Press p : advice.presses) {
        game.press(p);
        if (game.winner != Stone::none) {
            return game.winner == mover;
        }
    }
    return advice.presses.back() == Press::end_turn && game.mover == opponent(mover) &&
           !can_win(game.board(), game.mover);
}

TEST(Lines, NamedAsAPersonAndAsTheProtocolName) {
    const char* names[][2] = {
        {"row 1", "a1-d1"},
        {"row 2", "a2-d2"},
        {"row 3", "a3-d3"},
        {"row 4", "a4-d4"},
        {"column a", "a1-a4"},
        {"column b", "b1-b4"},
        {"column c", "c1-c4"},
        {"column d", "d1-d4"},
        {"the diagonal a1-d4", "a1-d4"},
        {"the diagonal a4-d1", "a4-d1"},
    };
    for (int line = 0; line < 10; ++line) {
        EXPECT_EQ(line_name(line), names[line][0]);
        EXPECT_EQ(line_ends(line), names[line][1]);
    }
}

// The words for built positions: a threat, two threats, a win at hand, none at all, and partway
// through a turn, with a stone already placed or with nothing left that stops the threat.
TEST(Advice, WordsForBuiltPositions) {
    const struct {
        const char* turns;           // from the empty board
        const char* presses_so_far;  // this turn's presses, as cells and button names
        const char* words;
    } cases[] = {
        {"oa1,ob1", "",
         "Black can win next turn on row 1. To stop it: put a white stone on a1, then press End "
         "turn."},
        {"oa1,ob1 pass oc3,oc4", "",
         "Black can win next turn on row 1, column c and the diagonal a1-d4. To stop them: put a "
         "white stone on a1, then put a red stone on c3, then press End turn."},
        {"oa2,ob2 pass", "",
         "Black can win now on row 2: put a black stone on c2, then press Black to move, then put "
         "a black stone on d2."},
        {"", "",
         "White cannot win next turn as the board stands. A turn that builds: put a black stone "
         "on a1, then press Black to move, then put a black stone on d1, then press End turn."},
        {"oa1,ob1", "d4",
         "Black can win next turn on row 1. To stop it: put a red stone on a1, then press End "
         "turn."},
        {"oa1,ob1", "neutral c3 c4 d3",
         "Black can win next turn on row 1. Nothing left in this turn stops it."},
    };
    for (const auto& c : cases) {
        Game game = after_turns(c.turns);
        std::istringstream presses(c.presses_so_far);
        for (std::string word; presses >> word;) {
            game.press(word == "neutral" ? Press::neutral
                                         : cell_press((word[1] - '1') * 4 + (word[0] - 'a')));
        }
        const Advice advice = advise(game.board(), game.mover, turn_of(game));
        EXPECT_EQ(advice_words(game.board(), game.mover, turn_of(game), advice), c.words)
            << c.turns << " / " << c.presses_so_far;
        if (!advice.presses.empty()) {
            EXPECT_TRUE(advice_holds(game, advice)) << c.turns << " / " << c.presses_so_far;
        }
    }
}

// Piles leaning to the side that threatens, so that most positions hold threats, some several.
Game threatened_position(std::mt19937& rng, Stone mover) {
    Game game;
    game.mover = mover;
    std::uniform_int_distribution<int> size(-2, 4);
    std::uniform_int_distribution<int> pick(0, 9);
    for (auto& pile : game.piles) {
        for (int n = size(rng); n > 0; --n) {
            const int p = pick(rng);
            pile.push_back(p < 5 ? opponent(mover) : p < 8 ? Stone::red : mover);
        }
    }
    return game;
}

// Whatever the position and however far into the turn, the suggestion, played through the exact
// rules, wins or leaves the other side no win; it is missing only when the rest of the turn has no
// such way at all; and it wins whenever a win is at hand.
TEST(Advice, SuggestionsStopEveryThreatThroughTheRules) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> press(0, 19);
    int threatened = 0;
    int mid_turn = 0;
    int wins = 0;
    int hopeless = 0;
    for (int round = 0; round < 14; ++round) {
        Game game = threatened_position(rng, round % 2 ? Stone::white : Stone::black);
        if (winner(game.board()) != Stone::none) {
            continue;
        }
        // Mostly one or two presses of the turn already made, at random, none of them winning;
        // a new turn one time in five (the move list, which judges it below, is the longer walk).
        for (int n = round % 5 == 0 ? 0 : 1 + round % 2; n > 0; --n) {
            Game next = game;
            next.press(static_cast<Press>(press(rng)));
            if (next.winner == Stone::none) {
                game = next;
            }
        }
        const TurnState turn = turn_of(game);
        mid_turn += turn == TurnState{} ? 0 : 1;
        const Advice advice = advise(game.board(), game.mover, turn);
        EXPECT_EQ(advice.threats, winnable_lines(game.board(), opponent(game.mover)));
        threatened += advice.threats.empty() ? 0 : 1;
        // Every way the rest of the turn can go, judged on its own: from a new turn the move
        // list (whose wins are what can_win says), partway the presses that are left.
        bool can_hold = false;
        bool can_win_now = false;
        const auto judge = [&](const Board& after) {
            const Stone verdict = winner(after);
            can_win_now = can_win_now || verdict == game.mover;
            can_hold =
                can_hold || (verdict == Stone::none && !can_win(after, opponent(game.mover)));
        };
        if (turn == TurnState{}) {
            can_win_now = can_win(game.board(), game.mover);
            for_each_move_inlined(game.board(), game.mover, [&](const Move& m, const Board& after) {
                if (!m.interrupted()) {
                    judge(after);
                }
            });
        } else {
            for_each_rest_of_turn(
                game.board(), game.mover, turn,
                [&](const std::vector<Press>&, const Board& after) { judge(after); });
        }
        EXPECT_EQ(!advice.wins.empty(), can_win_now) << "round " << round;
        wins += can_win_now ? 1 : 0;
        if (advice.presses.empty()) {
            EXPECT_FALSE(can_hold || can_win_now) << "round " << round;
            ++hopeless;
        } else {
            EXPECT_TRUE(advice_holds(game, advice)) << "round " << round;
        }
    }
    EXPECT_GT(threatened, 6);
    EXPECT_GT(mid_turn, 8);
    EXPECT_GT(wins, 2);
    std::cout << threatened << " threatened, " << mid_turn << " partway, " << wins << " wins, "
              << hopeless << " beyond help\n";
}

// One press through the search's board agrees with the exact rules: the piles, the mode, the moves
// left and the lock, over random presses from random positions.
TEST(RestOfTurn, PressesAsTheRulesPressThem) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> press(0, 18);  // the cells and the mode buttons
    for (int round = 0; round < 40; ++round) {
        Game game = threatened_position(rng, Stone::black);
        Board board = game.board();
        TurnState turn;
        for (int i = 0; i < 8 && game.winner == Stone::none; ++i) {
            const auto p = static_cast<Press>(press(rng));
            press_in_turn(board, turn, game.mover, p);
            game.press(p);
            ASSERT_EQ(board, game.board()) << "round " << round << " press " << i;
            ASSERT_EQ(turn, turn_of(game)) << "round " << round << " press " << i;
        }
    }
}

// On a few cells, the rest of a turn walked press by press reaches exactly the boards the exact
// rules reach from the same point of the turn, whatever was pressed before.
TEST(RestOfTurn, ReachesWhatTheRulesReach) {
    std::mt19937 rng(21);
    const std::uint16_t cells = 0x0025;  // a1, c1, b2
    const std::vector<std::vector<Press>> before = {
        {},
        {cell_press(0)},
        {cell_press(0), cell_press(2)},
        {Press::neutral, cell_press(5)},
        {Press::remove},
        {cell_press(5), Press::colour},
    };
    int compared = 0;
    for (const auto& so_far : before) {
        Game start = threatened_position(rng, Stone::white);
        for (auto& pile : start.piles) {
            pile.insert(pile.begin(), Stone::red);  // every pile has something to take off
        }
        for (const Press p : so_far) {
            start.press(p);
        }
        // The rules, state by state, stopping where a line is completed.
        std::vector<Press> choices = {Press::colour, Press::neutral, Press::remove};
        for (int c = 0; c < CELLS; ++c) {
            if (cells & bit(c)) {
                choices.push_back(cell_press(c));
            }
        }
        std::set<std::string> seen;
        std::vector<Game> todo{start};
        std::set<std::array<std::uint32_t, CELLS>> reached;
        const auto key = [](const Game& g) {
            std::string k;
            for (const auto& pile : g.piles) {
                for (const Stone stone : pile) {
                    k += static_cast<char>(stone);
                }
                k += '|';
            }
            return k + static_cast<char>(g.mode) + static_cast<char>(g.max_moves) +
                   (g.buttons_locked ? 'L' : 'U');
        };
        const auto windows = [](const Board& b) {
            std::array<std::uint32_t, CELLS> w{};
            for (int c = 0; c < CELLS; ++c) {
                w[c] = b.window(c);
            }
            return w;
        };
        while (!todo.empty()) {
            const Game g = todo.back();
            todo.pop_back();
            reached.insert(windows(g.board()));
            if (g.winner != Stone::none) {
                continue;
            }
            for (const Press p : choices) {
                Game next = g;
                next.press(p);
                if (seen.insert(key(next)).second) {
                    todo.push_back(next);
                }
            }
        }
        std::set<std::array<std::uint32_t, CELLS>> walked;
        for_each_rest_of_turn(
            start.board(), start.mover, turn_of(start),
            [&](const std::vector<Press>& presses, const Board& after) {
                walked.insert(windows(after));
                // The presses themselves, through the rules, leave that board.
                Game g = start;
                for (const Press p : presses) {
                    g.press(p);
                }
                EXPECT_EQ(g.board(), after);
            },
            cells);
        EXPECT_EQ(walked, reached) << "after " << so_far.size() << " presses";
        compared += static_cast<int>(reached.size());
    }
    EXPECT_GT(compared, 300);
}

// The first turn that left the other side a win, from turns and from the same game's presses:
// a lapse punished at once, one the other side missed before a later one, a turn that showed the
// other side's line itself, and a side that never lapsed.
TEST(Review, FindsTheFirstTurnThatLeftAWin) {
    const struct {
        const char* turns;
        Stone side;
        int turn;  // 0: none
        const char* played;
        const char* lines;
        const char* held;
    } cases[] = {
        {"oa1,ob1 oa2,rb2 oc1,od1", Stone::white, 2, "oa2,rb2", "a1-d1", "oa1"},
        {"oa1,ob1 oa2,rb2 oc1,od1", Stone::black, 0, "", "", ""},
        // White leaves row 1 open at turn 2; Black looks away; White covers, then leaves column d.
        {"oa1,ob1 pass od3,rb3 oa1,rb1 od1,od2 oc4,rb4 od4", Stone::white, 2, "pass", "a1-d1",
         "oa1"},
        // White takes the top off b1 and shows Black's stone under it: Black's row 1 at once.
        {"ob1,ob1 ob1 oa1,oc1 oa1,rc1 od1,xa1,xc1 xb1", Stone::white, 6, "xb1", "a1-d1", "xa1,xc1"},
    };
    for (const auto& c : cases) {
        const std::vector<Move> turns = moves_of(c.turns);
        std::vector<Press> record;
        for (const Move& m : turns) {
            for (const Press p : presses(m)) {
                record.push_back(p);
            }
        }
        const auto by_turns = first_lapse(turns, c.side);
        const auto by_presses = first_lapse(record, c.side);
        if (c.turn == 0) {
            EXPECT_FALSE(by_turns) << c.turns;
            EXPECT_FALSE(by_presses) << c.turns;
            continue;
        }
        for (const auto& lapse : {by_turns, by_presses}) {
            ASSERT_TRUE(lapse) << c.turns;
            EXPECT_EQ(lapse->turn, c.turn) << c.turns;
            EXPECT_EQ(to_text(lapse->played), c.played) << c.turns;
            std::string lines;
            for (const int l : lapse->lines) {
                lines += (lines.empty() ? "" : ",") + line_ends(l);
            }
            EXPECT_EQ(lines, c.lines) << c.turns;
            ASSERT_TRUE(lapse->held) << c.turns;
            EXPECT_EQ(to_text(*lapse->held), c.held) << c.turns;
            // What would have held does hold, from the position before the lapse.
            Game before;
            for (int t = 0; t + 1 < c.turn; ++t) {
                before.play(turns[static_cast<std::size_t>(t)]);
            }
            before.play(*lapse->held);
            EXPECT_TRUE(before.winner == c.side ||
                        (before.winner == Stone::none && !can_win(before.board(), before.mover)))
                << c.turns;
        }
    }
}

}  // namespace
}  // namespace quillane::engine
