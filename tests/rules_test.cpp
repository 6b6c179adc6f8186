// Tests for the rules of a turn and for win detection, driven through the fake platform's pointer.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game_fixture.hpp"
#include "layout_points.hpp"

namespace quillane::testing {
namespace {

// A point (dx, dy) away from the first cell's centre, for presses near its rim.
Position near_first_cell(double dx, double dy) {
    const Position centre = cell(0, 0);
    // The diagonal cases bracket the rim through this: (43, 43) lies about 60.8 from the centre
    // and must hit, (44, 44) lies about 62.2 away and must miss.
    return {centre.x + dx, centre.y + dy};
}

// Tops row by row: B black, W white, R red, . empty.
using Tops = std::array<std::string, 4>;
// Equal to what tops() builds for a bare board, so it serves as an expected value. It has to stay
// above the case tables, which copy it during start-up, when a file's globals are initialised in
// order of definition.
const Tops EMPTY = {"....", "....", "....", "...."};

// Only the names black and white are compared; any other name comes out as R.
char letter(const std::optional<std::string>& top) {
    if (!top) {
        return '.';
    }
    return *top == "black" ? 'B' : *top == "white" ? 'W' : 'R';
}

// Returns the address of the picture in assets, so callers compare pictures by identity. The null
// for '.' matches what a scene lookup gives for a cell without an entry.
const Image* stone_for(char c) {
    switch (c) {
        case 'B':
            return &assets.BLACK_STONE;
        case 'W':
            return &assets.WHITE_STONE;
        case 'R':
            return &assets.RED_STONE;
        default:
            return nullptr;
    }
}

// Gives a test two ways to reach a position, presses that go through click or stones laid
// directly, and two ways to read it back, the tops of the stacks and the scene.
class Rules : public NewGameTest {
protected:
    // Presses at each point in turn as the play loop does, and yields what the console showed.
    std::string press_at(const std::vector<Position>& points) {
        ::testing::internal::CaptureStdout();
        // The loop does not stop at a win: presses after a winning one are still handled, which
        // LaterPressInTheSameBatchDecidesThePicture depends on.
        for (Position p : points) {
            // click is given no position, so the pointer must stand at the press before the call.
            fake.pointer = p;
            click(board, centres);
            check_win(board);
        }
        return ::testing::internal::GetCapturedStdout();
    }

    Tops tops() const {
        Tops t;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Each row starts as an empty string and grows by one letter, so the columns have
                // to be visited left to right.
                t[i] += letter(board[i][j].peek());
            }
        }
        return t;
    }

    // Lays stones on the board directly, bottom first, and shows each cell's top in the scene.
    void lay(int row, int column, std::initializer_list<const char*> colours) {
        for (const char* c : colours) {
            board[row][column].push(c);
        }
        // Put once, after all the pushes, so the cell gets a single entry for its last colour. The
        // cell must hold a stone by now: for a bare one stone_for returns null, which is
        // dereferenced here.
        state.images.put(centres[row][column], *stone_for(letter(board[row][column].peek())));
    }

    // Gives each lettered cell a single stone, so on a fresh board tops() then returns t itself.
    void lay_tops(const Tops& t) {
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                const char c = t[i][j];
                if (c != '.') {
                    lay(i, j, {c == 'B' ? "black" : c == 'W' ? "white" : "red"});
                }
            }
        }
    }

    // Each cell has a scene entry exactly when its stack has a top, showing that top's stone.
    void expect_scene_shows_tops() const {
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Pointers are compared, and both are null for a bare cell, so an entry left
                // behind fails just as a missing one does.
                EXPECT_EQ(state.images.find(centres[i][j]), stone_for(letter(board[i][j].peek())))
                    << "cell " << i << "," << j;
            }
        }
    }
};

// A press sequence on a new game, with the state expected after its last press and the console
// text of the whole sequence.
struct TurnCase {
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    std::vector<Position> presses;
    Tops tops;
    // Moves left. A turn starts with 2; the remove and colour buttons set 2 and the neutral button
    // 3, whatever was spent before. NEUTRAL followed by three cells therefore ends at 0.
    int max_moves;
    // In mode "both" the first stone is the player's own and the mode then turns to "neutral", so
    // the next stone is red.
    std::string mode;
    // Set by the first mode button of a turn and cleared by ending the turn; while it is set, mode
    // buttons print their rectangle but change nothing.
    bool locked;
    // Spending the last move does not set this; the next press on a cell does. Two stones leave it
    // false with 0 moves left, and a third press turns it true.
    bool out_of_moves;
    // True while black is to move.
    bool x_turn;
    std::string console;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TurnCase& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const std::vector<TurnCase> TURN_CASES = {
    {"OwnStoneThenRedThenOutOfMoves",
     {cell(0, 0), cell(2, 3), cell(1, 1)},
     {"B...", "....", "...R", "...."}, 0, "neutral", false, true, true, ""},
    {"ExactlyOnTheRimHitsNothing",
     {near_first_cell(dis_to_cen, 0), near_first_cell(0, dis_to_cen), near_first_cell(44, 44)},
     EMPTY, 2, "both", false, false, true, ""},
    {"JustInsideTheRimHits", {near_first_cell(dis_to_cen - 1, 0)}, {"B...", "....", "....", "...."},
     1, "neutral", false, false, true, ""},
    {"DiagonalJustInsideHits", {near_first_cell(43, 43)}, {"B...", "....", "....", "...."}, 1,
     "neutral", false, false, true, ""},
    {"PressInThePanelChangesNothing",
     {PANEL, {GUI_WIDTH - 1, cell(0, 0).y}, {button(0).x - GUI_WIDTH * 0.4 - 1, button(0).y}},
     EMPTY, 2, "both", false, false, true, ""},
    {"OutOfMovesPressTouchesNoCell",
     {cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), PANEL},
     {"BR..", "....", "....", "...."}, 0, "neutral", false, true, true, ""},
    {"NeutralPlacesThreeRedStones",
     {NEUTRAL, cell(0, 0), cell(1, 1), cell(2, 2), cell(3, 3)},
     {"R...", ".R..", "..R.", "...."}, 0, "neutral", true, true, true,
     "(25, 237, 200, 50)\nneutral\n"},
    {"PlacingOnAStoneCoversIt", {cell(3, 3), cell(3, 3)}, {"....", "....", "....", "...R"}, 0,
     "neutral", false, false, true, ""},
    {"LockedModeButtonsOnlyReport",
     {REMOVE, NEUTRAL, COLOUR, REMOVE}, EMPTY, 2, "remove", true, false, true,
     "(25, 300, 200, 50)\nremove\n(25, 237, 200, 50)\n(25, 175, 200, 50)\n(25, 300, 200, 50)\n"},
    {"EndTurnBeforeAnyMove", {END}, EMPTY, 2, "both", false, false, false,
     "(25, 425, 200, 50)\nend turn\n"},
    {"EndTurnTwiceGivesTheMoveBack", {END, END}, EMPTY, 2, "both", false, false, true,
     "(25, 425, 200, 50)\nend turn\n(25, 425, 200, 50)\nend turn\n"},
    {"WhitePlacesWhite", {END, cell(1, 2), cell(1, 3)}, {"....", "..WR", "....", "...."}, 0,
     "neutral", false, false, false, "(25, 425, 200, 50)\nend turn\n"},
    {"EndTurnUnlocksAndClearsTheOverlay",
     {NEUTRAL, cell(0, 0), cell(0, 1), cell(0, 2), PANEL, END},
     {"RRR.", "....", "....", "...."}, 2, "both", false, false, false,
     "(25, 237, 200, 50)\nneutral\n(25, 425, 200, 50)\nend turn\n"},
    {"ColourButtonAfterOneOwnStoneGivesAnotherPair",
     {cell(0, 0), COLOUR, cell(0, 1), cell(0, 2), cell(0, 3)},
     {"BBR.", "....", "....", "...."}, 0, "neutral", true, true, true,
     "(25, 175, 200, 50)\nboth\n"},
    {"ModeButtonAfterCellActionsSetsTheBudgetAfresh",
     {cell(0, 0), cell(0, 1), NEUTRAL, cell(1, 0), cell(1, 1), cell(1, 2)},
     {"BR..", "RRR.", "....", "...."}, 0, "neutral", true, false, true,
     "(25, 237, 200, 50)\nneutral\n"},
    // The notice that the moves are used up goes as soon as a mode button gives the turn moves
    // again, and only then: a locked button gives none.
    {"ModeButtonAfterTheNoticeTakesItAway",
     {cell(0, 0), cell(1, 1), cell(2, 2), COLOUR, cell(3, 3)},
     {"B...", ".R..", "....", "...B"}, 1, "neutral", true, false, true,
     "(25, 175, 200, 50)\nboth\n"},
    {"RemoveButtonAfterTheNoticeTakesItAway",
     {cell(0, 0), cell(1, 1), cell(2, 2), REMOVE},
     {"B...", ".R..", "....", "...."}, 2, "remove", true, false, true,
     "(25, 300, 200, 50)\nremove\n"},
    {"LockedModeButtonLeavesTheNotice",
     {NEUTRAL, cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), REMOVE},
     {"RRR.", "....", "....", "...."}, 0, "neutral", true, true, true,
     "(25, 237, 200, 50)\nneutral\n(25, 300, 200, 50)\n"},
};
// clang-format on

class TurnTable : public Rules, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTable, PressSequence) {
    const TurnCase& c = GetParam();
    // The presses are played here, so this line has to come before the checks below, which read
    // the state they leave.
    EXPECT_EQ(press_at(c.presses), c.console);
    EXPECT_EQ(tops(), c.tops);
    EXPECT_EQ(state.max_moves, c.max_moves);
    EXPECT_EQ(state.mode, c.mode);
    EXPECT_EQ(state.buttons_locked, c.locked);
    EXPECT_EQ(state.out_of_moves, c.out_of_moves);
    EXPECT_EQ(state.x_turn, c.x_turn);
    // The colour button shows the side to move, so an odd number of end-turn presses leaves the
    // white picture and an even number the black one.
    EXPECT_EQ(state.images.find(COLOUR_BUTTON_KEY),
              c.x_turn ? &assets.BlackButton : &assets.WhiteButton);
    // No case lines up four black or four white stones, so the win check after each press must
    // leave the game running.
    EXPECT_TRUE(state.run);
    expect_scene_shows_tops();
}

INSTANTIATE_TEST_SUITE_P(Rules, TurnTable, ::testing::ValuesIn(TURN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rules, RemovalIsFreeOnAnEmptyCellAndUncoversTheStoneBeneath) {
    // Red lies on black here, so one removal has to bring black back into view, not bare the cell.
    lay(0, 0, {"black", "red"});
    lay(2, 2, {"white"});
    EXPECT_EQ(press_at({REMOVE}), "(25, 300, 200, 50)\nremove\n");

    press_at({cell(1, 1)});
    EXPECT_EQ(state.max_moves, 2) << "an empty cell costs nothing";

    press_at({cell(0, 0)});
    EXPECT_EQ(state.max_moves, 1);
    EXPECT_EQ(tops()[0], "B...");
    EXPECT_EQ(state.images.find(centres[0][0]), &assets.BLACK_STONE);

    press_at({cell(2, 2)});
    EXPECT_EQ(state.max_moves, 0);
    EXPECT_TRUE(board[2][2].is_empty());
    EXPECT_EQ(state.images.find(centres[2][2]), nullptr) << "a bare cell shows the board";

    // The black stone is still there to be taken, so only the spent budget can be what stops this
    // press. It also raises the notice.
    press_at({cell(0, 0)});
    EXPECT_TRUE(state.out_of_moves);
    EXPECT_EQ(tops()[0], "B...") << "no removal once the budget is spent";
}

TEST_F(Rules, ChangedCellMovesToTheEndOfTheSceneAndButtonsKeepTheirPlace) {
    // Black goes to (0, 0) and red to (1, 1); two turn ends give black a fresh pair, and the last
    // press covers (0, 0) with black again. Its entry moves behind that of (1, 1), and no second
    // one appears.
    press_at({cell(0, 0), cell(1, 1), END, END, cell(0, 0)});
    // Five entries that are not cells plus two occupied cells. This is an ASSERT because the lines
    // below index up to 6.
    ASSERT_EQ(state.images.size(), 7u);
    // The centre of the end-turn button's rectangle (25, 425, 200, 50): 25 + 100 and 425 + 25.
    EXPECT_EQ(state.images[4].key, (Position{125, 450}));
    EXPECT_EQ(state.images[5].key, centres[1][1]);
    EXPECT_EQ(state.images[6].key, centres[0][0]);
    EXPECT_EQ(state.images[6].image, &assets.BLACK_STONE);
    EXPECT_EQ(state.images[1].key, COLOUR_BUTTON_KEY) << "the colour button keeps its place";
}

TEST_F(Rules, HitStoneWithoutSceneEntryReportsErrorAndCarriesOn) {
    board[3][0].push("white");  // on the board but never put into the scene
    // The stack has a stone to cover but the scene has no entry to replace. The press prints the
    // error, yet still places black, costs one move and gives the cell its entry.
    EXPECT_EQ(press_at({cell(3, 0)}), "error\n");
    EXPECT_EQ(tops()[3], "B...");
    EXPECT_EQ(state.max_moves, 1);
    expect_scene_shows_tops();
}

// Pointers to members name a picture without touching assets while the tables are being built; the
// test applies them to assets when it runs.
const Image Assets::*const BLACK = &Assets::BLACKWIN;
const Image Assets::*const WHITE = &Assets::WHITEWIN;

struct WinTableCase {
    const char* name;
    Tops tops;
    const Image Assets::*winner;  // null when no line is won
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WinTableCase& c, std::ostream* out) {
    *out << c.name;
}

// clang-format off
const std::vector<WinTableCase> WIN_CASES = {
    {"Nothing", EMPTY, nullptr},
    {"Row0Black", {"BBBB", "W.W.", "....", "RR.."}, BLACK},
    {"Row2White", {"....", "....", "WWWW", "...."}, WHITE},
    {"Row3Black", {"W...", "....", "....", "BBBB"}, BLACK},
    {"Column0Black", {"B...", "B...", "B...", "B..."}, BLACK},
    {"Column3White", {"...W", "...W", "...W", "...W"}, WHITE},
    {"MainDiagonalWhite", {"W...", ".W..", "..W.", "...W"}, WHITE},
    {"AntiDiagonalWhite", {"...W", "..W.", ".W..", "W..."}, WHITE},
    {"AntiDiagonalBlack", {"...B", "..B.", ".B..", "B..."}, BLACK},
    {"RedRowDoesNotWin", {"RRRR", "....", "....", "...."}, nullptr},
    {"RedColumnDoesNotWin", {"R...", "R...", "R...", "R..."}, nullptr},
    {"RowWithAnEmptyCell", {"BBB.", "....", "....", "...."}, nullptr},
    {"ThreeBlackOneWhite", {"BBBW", "....", "....", "...."}, nullptr},
    {"MixedDiagonal", {"B...", ".W..", "..B.", "...B"}, nullptr},
    {"BrokenAntiDiagonal", {"...W", "..W.", ".R..", "W..."}, nullptr},
    {"BlackRow0ThenWhiteRow3", {"BBBB", "....", "....", "WWWW"}, WHITE},
    {"WhiteColumn0ThenBlackColumn2", {"W.B.", "W.B.", "W.B.", "W.B."}, BLACK},
    {"BlackDiagonalThenWhiteAntiDiagonal", {"B..W", ".BW.", ".WB.", "W..B"}, WHITE},
    {"Row1BlackCrossingWhiteDiagonal", {"W...", "BBBB", "..W.", "...W"}, BLACK},
};
// clang-format on

class WinTable : public Rules, public ::testing::WithParamInterface<WinTableCase> {};

// Stones are laid without any turn being played, so only the tops decide. With two complete lines
// the one checked later sets the picture: black in row 0 and white in row 3 expects white.
TEST_P(WinTable, LinesAndTheirOrder) {
    lay_tops(GetParam().tops);
    check_win(board);
    const auto winner = GetParam().winner;
    EXPECT_EQ(state.run, winner == nullptr);
    // A null pointer to member must not be applied to an object, hence the test on winner first.
    EXPECT_EQ(state.winImage, winner ? &(assets.*winner) : nullptr);
    EXPECT_EQ(tops(), GetParam().tops) << "judging changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Rules, WinTable, ::testing::ValuesIn(WIN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rules, WinGameSetsThePictureAndStopsPlay) {
    win_game("white");
    EXPECT_EQ(state.winImage, &assets.WHITEWIN);
    EXPECT_FALSE(state.run);
    // A second call replaces the picture but does not set the game running again.
    win_game("black");
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_FALSE(state.run);
}

TEST_F(Rules, BuriedStonesNeverCount) {
    for (int j = 0; j < 4; ++j) {
        // Row 2 holds eight white stones under four black ones, so counting anything but the tops
        // would spoil black's line.
        lay(2, j, {"white", "white", "black"});
    }
    check_win(board);
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
}

TEST_F(Rules, RemovalThatUncoversFourBlackWinsForBlackWhoeverRemoves) {
    // Row 1 shows R B R B with black in every cell beneath, so it takes both removals of one turn
    // to bare the line.
    lay(1, 0, {"black", "red"});
    lay(1, 1, {"black"});
    lay(1, 2, {"black", "red"});
    lay(1, 3, {"black"});
    press_at({END});  // white to move
    ASSERT_FALSE(state.x_turn);
    press_at({REMOVE, cell(1, 0)});
    // After the first removal the row shows B B R B, which is not yet a line.
    EXPECT_TRUE(state.run);
    press_at({cell(1, 2)});
    EXPECT_FALSE(state.run);
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
}

TEST_F(Rules, LaterPressInTheSameBatchDecidesThePicture) {
    // Black completes row 0; a further press in the same batch, by the loop's rules still
    // handled, completes a white column, and the last won line in checking order decides.
    lay_tops({"BBB.", "...W", "...W", "...W"});
    // The new game is in mode "both" with black to move, so this places a black stone and row 0
    // reads BBBB.
    press_at({cell(0, 3)});
    ASSERT_FALSE(state.run);
    ASSERT_EQ(state.winImage, &assets.BLACKWIN);
    // The press above used up the player's own stone and left mode "neutral"; without this line
    // the next stone would be red. One move of the two is still left for it.
    state.mode = "both";
    state.x_turn = false;
    press_at({cell(0, 3)});  // white covers the black stone: column 3 is white, row 0 is not
    EXPECT_EQ(tops()[0], "BBBW");
    EXPECT_EQ(state.winImage, &assets.WHITEWIN);
    EXPECT_FALSE(state.run) << "play never resumes";
}

}  // namespace
}  // namespace quillane::testing
