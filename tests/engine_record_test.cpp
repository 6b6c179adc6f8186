// A game's record: the acts' rules (resigning, draws offered and answered, rematches), the record's
// text written and read back, and records that are cut short, mistyped or impossible refused at
// the line that is wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/record.hpp"

namespace quillane::engine {
namespace {

// In an Ending the stone is the side that won; in a Step it is the side acting.
constexpr Stone B = Stone::black;
constexpr Stone W = Stone::white;

// Presses are walked by number from 0 to elsewhere, so this covers the whole enum only while
// elsewhere stays the last value and the values have no gaps. A press added after it would go
// untested.
TEST(RecordNames, EveryPressAndActHasOneNameAndBack) {
    for (int p = 0; p <= static_cast<int>(Press::elsewhere); ++p) {
        const auto press = static_cast<Press>(p);
        EXPECT_EQ(parse_press(press_name(press)), press) << press_name(press);
    }
    for (const char* name : {"resign", "offer", "accept", "decline", "rematch"}) {
        const auto act = parse_act(name);
        // Must stop the test when the name is unknown, because the next check dereferences the
        // result.
        ASSERT_TRUE(act) << name;
        EXPECT_EQ(act_name(*act), name);
    }
    // Near misses: a5 and e1 lie just off the four by four board, A1 and End differ only in case,
    // and resigns has a letter too many. Neither parser may accept a prefix or fold case.
    for (const char* bad : {"", "a5", "e1", "A1", "End", "resigns", "draw"}) {
        EXPECT_FALSE(parse_press(bad)) << bad;
        EXPECT_FALSE(parse_act(bad)) << bad;
    }
    // The default Ending stands for a game still going, so it needs a text that reads back too.
    for (const Ending e : {Ending{Ending::Kind::line, B}, Ending{Ending::Kind::resigned, W},
                           Ending{Ending::Kind::drawn, Stone::none}, Ending{}}) {
        EXPECT_EQ(parse_result(result_text(e)), e) << result_text(e);
    }
    // The stored stone is the winner but the text names the loser: resigned with white stored
    // reads as black resigning.
    EXPECT_EQ(result_text(Ending{Ending::Kind::resigned, W}), "black resigned");
}

// One step of a game as its acts see it: a press by whoever is to move, or an act, and what the
// rules say to it.
struct Step {
    // Picks which fields count: press when false, act, seat and refusal when true. The two helpers
    // below fill the others with placeholders.
    bool is_act;
    Press press;
    Act act;
    // Acts name their seat because either side may act out of turn; a press takes its side from
    // the loop that plays the story.
    Stone seat;
    const char* refusal;  // "" when allowed
};
Step pressed(Press p) {
    return {false, p, Act::resign, Stone::none, ""};
}
Step acted(Act a, Stone seat, const char* refusal = "") {
    return {true, Press::elsewhere, a, seat, refusal};
}

// Steps run in order on one fresh Acts, and ending is compared once, after the last step.
struct Story {
    const char* what;
    std::vector<Step> steps;
    Ending ending;
};

TEST(Acts, EachActIsAllowedOnlyInItsPlace) {
    const Press END = Press::end_turn;
    const Press A1 = cell_press(0);
    // The lapse story, traced: black ends a turn, then offers while white is to move. White's End
    // turn leaves the offer standing, so white still has to answer it rather than make one.
    // Black's next End turn removes it, after which white has nothing to accept and may offer.
    const std::vector<Story> stories = {
        {"resigning ends the game for the other side",
         {acted(Act::resign, W), acted(Act::resign, B, "game is over"),
          acted(Act::offer, B, "game is over")},
         {Ending::Kind::resigned, B}},
        {"a draw offered and accepted",
         {acted(Act::offer, B), acted(Act::accept, B, "no draw is offered to you"),
          acted(Act::offer, B, "your draw offer stands"),
          acted(Act::offer, W, "a draw is offered to you: accept or decline it"),
          acted(Act::accept, W), acted(Act::accept, W, "game is over")},
         {Ending::Kind::drawn, Stone::none}},
        {"a declined offer is not made again until the offerer's turn ends",
         {acted(Act::offer, B), acted(Act::decline, W),
          acted(Act::accept, W, "no draw is offered to you"),
          acted(Act::offer, B, "one draw offer a turn: wait until your turn ends"), pressed(A1),
          pressed(END), acted(Act::offer, B), acted(Act::accept, W)},
         {Ending::Kind::drawn, Stone::none}},
        {"an offer lapses when the offerer's turn ends, not the other's",
         {pressed(A1), pressed(END), acted(Act::offer, B), pressed(END),
          acted(Act::offer, W, "a draw is offered to you: accept or decline it"), pressed(END),
          acted(Act::accept, W, "no draw is offered to you"), acted(Act::offer, W),
          acted(Act::accept, B)},
         {Ending::Kind::drawn, Stone::none}},
        {"nothing to decline", {acted(Act::decline, W, "nothing is offered to you")}, {}},
        {"no rematch before the end, one after it once both ask",
         {acted(Act::rematch, B, "game is not over"), acted(Act::resign, B), acted(Act::rematch, W),
          acted(Act::rematch, W, "you have asked for a rematch"),
          acted(Act::accept, B, "game is over"), acted(Act::rematch, B),
          acted(Act::rematch, W, "the rematch has begun"),
          acted(Act::decline, B, "nothing is offered to you")},
         {Ending::Kind::resigned, W}},
        {"a declined rematch is not asked again, but the other may ask",
         {acted(Act::resign, W), acted(Act::rematch, B), acted(Act::decline, W),
          acted(Act::rematch, B, "your rematch was declined"), acted(Act::rematch, W),
          acted(Act::rematch, B)},
         {Ending::Kind::resigned, B}},
    };
    for (const Story& story : stories) {
        Acts acts;
        // Acts is used here without a board, so the loop itself tracks whose turn it is, starting
        // with black.
        Stone mover = B;
        for (std::size_t i = 0; i < story.steps.size(); ++i) {
            const Step& s = story.steps[i];
            if (!s.is_act) {
                acts.pressed(mover, s.press, Stone::none);
                // The mover changes only after the press is passed on, so End turn counts for the
                // side whose turn it closes. Flipping first would make offers lapse at the wrong
                // side's End turn.
                if (s.press == END) {
                    mover = opponent(mover);
                }
                continue;
            }
            // Copied before the question is put, so that the comparison below also catches a
            // refusal() that alters state.
            const Acts before = acts;
            EXPECT_EQ(acts.refusal(s.act, s.seat), s.refusal) << story.what << ", step " << i + 1;
            if (std::string(s.refusal).empty()) {
                // An act is made only once refusal() has returned an empty text for it, which is
                // the order callers keep.
                acts.make(s.act, s.seat);
            } else {
                EXPECT_EQ(acts, before);
            }
        }
        EXPECT_EQ(acts.ending(), story.ending) << story.what;
    }
}

// Declared ahead because the next test uses it before its definition.
std::vector<Entry> short_game();

TEST(Acts, ALineWonEndsTheGameAndAnOfferWithIt) {
    Match m;
    std::vector<Entry> entries = short_game();
    // Goes in just before the last press, d1, so black's own offer is still open when black
    // completes the row.
    entries.insert(entries.end() - 1, act_entry(Act::offer, B));
    for (const Entry& e : entries) {
        // Each entry is checked against the match as it stands after the ones before it, then
        // added; checking them all up front would judge later entries against the wrong position.
        ASSERT_EQ(m.refusal(e), "");
        m.add(e);
    }
    EXPECT_EQ(m.ending(), (Ending{Ending::Kind::line, B}));
    EXPECT_EQ(m.acts.offer(), Stone::none);
    // The winning press ends the game at once, so even the End turn that would close that same
    // turn is refused. A rematch is still allowed.
    EXPECT_EQ(m.refusal(press_entry(Press::end_turn)),
              "a press after the game ended (black won a line)");
    EXPECT_EQ(m.refusal(act_entry(Act::accept, B)), "game is over");
    EXPECT_EQ(m.refusal(act_entry(Act::rematch, W)), "");
}

// Black takes the top row while White plays below it: Black wins at press 13.
std::vector<Entry> short_game() {
    // Six whole turns of a stone and an End turn make 12 presses, and d1 is the thirteenth. No End
    // turn follows it, since the game is already over.
    std::vector<Entry> out;
    for (const char* p :
         {"a1", "end", "a2", "end", "b1", "end", "b2", "end", "c1", "end", "c2", "end", "d1"}) {
        out.push_back(press_entry(*parse_press(p)));
    }
    return out;
}

TEST(RecordText, WrittenAndReadBack) {
    Header h;
    h.date = "2024-05-01T12:34:56Z";
    h.black = "the computer (hard)";
    h.white = "player";
    h.result = {Ending::Kind::line, B};
    // Ids must be 32 lower-case hex digits to be read back, which repeated a and b satisfy.
    h.game = std::string(32, 'a');
    h.next = std::string(32, 'b');
    std::vector<Entry> entries = short_game();
    // Index 2 is just after black's first turn (a1, end). The decline then goes to index 3, behind
    // the offer it answers, so the body runs a1, end, offer, decline, a2.
    entries.insert(entries.begin() + 2, act_entry(Act::offer, W));
    entries.insert(entries.begin() + 3, act_entry(Act::decline, B));
    // Rematch entries may follow the ending, and it takes one from each side for rematched() to
    // hold.
    entries.push_back(act_entry(Act::rematch, W));
    entries.push_back(act_entry(Act::rematch, B));
    const std::string text = record_text(h, entries);
    const std::string first_lines =
        "quillane record 1\ndate: 2024-05-01T12:34:56Z\nblack: the computer (hard)\n"
        "white: player\nresult: black won a line\ngame: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
    EXPECT_EQ(text.substr(0, first_lines.size()), first_lines);
    // An empty line parts header from body; a press is written as one word, an act as its name and
    // seat.
    EXPECT_NE(text.find("\n\na1\nend\noffer white\ndecline black\na2\n"), std::string::npos);
    const ReadRecord back = read_record(text);
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.entries, entries);
    EXPECT_EQ(back.header.date, h.date);
    EXPECT_EQ(back.header.black, h.black);
    EXPECT_EQ(back.header.result, h.result);
    EXPECT_EQ(back.header.game, h.game);
    EXPECT_EQ(back.header.next, h.next);
    EXPECT_TRUE(back.end.acts.rematched());
    // Acts are not counted: 17 entries less two draw acts and two rematches leave 13 presses.
    EXPECT_EQ(back.end.presses, 13u);
    // Windows' line ends, blank lines in the body, a later version's header key: all read.
    std::string loose =
        "quillane record 1\r\ndate: x\r\nblack: a\r\nwhite: b\r\nresult: "
        "not finished\r\nclock: 5m\r\n\r\na1\r\n\r\n  end  \r\n";
    const ReadRecord l = read_record(loose);
    EXPECT_EQ(l.error, "");
    // The spaces around end are trimmed and the empty line adds no entry, leaving a1 and end.
    EXPECT_EQ(l.entries.size(), 2u);
    EXPECT_FALSE(date_now().empty());
}

TEST(RecordText, ABadRecordStopsAtItsLineWithAReason) {
    const std::string head =
        "quillane record 1\ndate: 2024-05-01T12:34:56Z\nblack: player\nwhite: player\n";
    const std::string open = head + "result: not finished\n\n";
    struct Case {
        std::string text;
        const char* error;
        std::size_t entries;  // read before the bad line
    };
    // A body that stops before the header's result counts as truncated, while one that ends
    // differently is a contradiction. In both, the entries already read are kept: resign black
    // under a drawn header still counts as one. Unprintable bytes are shown as question marks in
    // the error.
    const std::vector<Case> cases = {
        {"", "the record is empty", 0},
        {"hello\n", "line 1: not a Quillane record (it should begin \"quillane record 1\")", 0},
        {"quillane record 2\n",
         "line 1: not a Quillane record (it should begin \"quillane record 1\")", 0},
        {head, "the record ends in its header (line 4): it is truncated", 0},
        {head + "\n", "line 5: the header has no result", 0},
        {head + "result: black won\n\n", "line 5: unknown result \"black won\"", 0},
        {head + "result\n\n", "line 5: not a header line (\"key: value\"): \"result\"", 0},
        {head + "result: not finished\ngame: 12\n\n",
         "line 6: game is not a game id (32 lower-case hex digits)", 0},
        {head + "black: a\x01z\nresult: not finished\n\n",
         "line 5: black holds a control character", 0},
        {open + "a1\nend\nb2", "line 9 is cut short (it has no line end): the record is truncated",
         2},
        {open + "a1\nz9\nend\n", "line 8: unknown press \"z9\"", 1},
        {open + "a1\n\x01\xff\n", "line 8: unknown press \"??\"", 1},
        {open + "a1 b2\n", "line 7: more than a press on the line", 0},
        {open + "resign purple\n", "line 7: unknown seat \"purple\" (black or white)", 0},
        {open + "concede white\n", "line 7: unknown press \"concede\"", 0},
        {open + "accept white\n", "line 7: accept by white refused: no draw is offered to you", 0},
        {open + "resign white\na1\n", "line 8: a press after the game ended (white resigned)", 1},
        {head + "result: black won a line\n\na1\nend\n",
         "the record ends at line 8 before its result (black won a line): it is truncated", 2},
        {head + "result: draw agreed\n\nresign black\n",
         "line 7: the game ends otherwise (black resigned) than its header says (draw agreed)", 1},
        {std::string(MAX_RECORD_BYTES + 1, 'x'), "the record is larger than 1 MiB", 0},
    };
    for (const Case& c : cases) {
        const ReadRecord r = read_record(c.text);
        // Only the first 80 characters label a failure, as one case is larger than the size limit.
        EXPECT_EQ(r.error, c.error) << c.text.substr(0, 80);
        EXPECT_EQ(r.entries.size(), c.entries) << c.text.substr(0, 80);
    }
    // Presses after a won line are refused at the first of them.
    std::string won = head + "result: black won a line\n\n";
    for (const Entry& e : short_game()) {
        // entry_line supplies the line end itself; without one the last press would be refused as
        // cut short.
        won += entry_line(e);
    }
    const ReadRecord ok = read_record(won);
    EXPECT_EQ(ok.error, "");
    const ReadRecord after = read_record(won + "end\n");
    EXPECT_EQ(after.error, "line 20: a press after the game ended (black won a line)");
    EXPECT_EQ(after.entries.size(), 13u);
}

}  // namespace
}  // namespace quillane::engine
