// The engine's text protocol in process: each command's reply, refusals that leave the game as it
// was, and a seeded stream of hostile lines that must each get a well-formed reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/moves.hpp"
#include "engine/protocol.hpp"
#include "engine/record.hpp"

namespace quillane::engine {
namespace {

TEST(Protocol, AnswersEachCommand) {
    Session s("9.8.7");
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"name", "= quillane-engine"},
        {"version", "= 9.8.7"},
        {"protocol_version", "= 1"},
        {"  name\t ", "= quillane-engine"},
        {"name\r", "= quillane-engine"},
        {"", ""},
        {"# a comment", ""},
        {"play ob2,rc3", "="},
        {"play pass", "="},
        {"play ra1,ra1,rd4", "="},
        {"showboard",
         "=\n   a    b    c    d\n1  R2   .    .    .\n2  .    B1   .    .\n3  .    .    R1   .\n"
         "4  .    .    .    R1\n"
         "a1: R R\nb2: B\nc3: R\nd4: R\nturn 4, white to move"},
        {"play xa1,xa1", "="},
        {"newgame", "="},
        {"showboard",
         "=\n   a    b    c    d\n1  .    .    .    .\n2  .    .    .    .\n3  .    .    .    .\n"
         "4  .    .    .    .\nturn 1, black to move"},
        {"name extra", "? wrong arguments for name"},
        {"frobnicate", "? unknown command: frobnicate"},
        {"play", "? wrong arguments for play"},
        {"play oe5",
         "? not a move: oe5 (try \"ob2,rc3\", \"ra1,rb1,rc1\", \"xa1,xd4\" or \"pass\")"},
        // Two reds before an own stone, and a sixth step, are not turns the game allows.
        {"play ra1,oa2",
         "? not a move: ra1,oa2 (try \"ob2,rc3\", \"ra1,rb1,rc1\", \"xa1,xd4\" or "
         "\"pass\")"},
        {"genmove brilliant", "? not a level (easy, medium or hard): brilliant"},
        {"seed -1", "? not a seed (a whole number from 0 to 18446744073709551615): -1"},
        {"seed 18446744073709551616",
         "? not a seed (a whole number from 0 to 18446744073709551615): 18446744073709551616"},
        {"position oa1 ob1 oa2 ob2 oa3 ob3 oa4 ob4", "? turn 8: the game is over: black has won"},
        {"position startpos moves oa1 ob1 oa2", "="},
        {"showboard",
         "=\n   a    b    c    d\n1  B1   W1   .    .\n2  B1   .    .    .\n3  .    .    .    .\n"
         "4  .    .    .    .\na1: B\nb1: W\na2: B\nturn 4, white to move"},
        {"quit", "="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.handle(c.line), c.reply) << c.line;
    }
    EXPECT_TRUE(s.finished());
}

// Every command answers to its name as listed, help names each with its arguments, and a command
// given too many or too few words is refused by name.
TEST(Protocol, ListsHelpsAndChecksEveryCommand) {
    Session s("1");
    std::string list = "=";
    for (const auto& command : Session::commands()) {
        list += (list == "=" ? " " : "\n") + std::string(command.name);
    }
    EXPECT_EQ(s.handle("list_commands"), list);
    const std::string help = s.handle("help");
    for (const auto& command : Session::commands()) {
        const std::string usage = std::string(command.name) +
                                  (command.arguments.empty() ? "" : " ") +
                                  std::string(command.arguments) + " ";
        EXPECT_NE(help.find(usage), std::string::npos) << usage;
        if (command.max_args < 5) {
            EXPECT_EQ(s.handle(std::string(command.name) + " a b c d e"),
                      "? wrong arguments for " + std::string(command.name));
        }
        if (command.min_args > 0) {
            EXPECT_EQ(s.handle(command.name), "? wrong arguments for " + std::string(command.name));
        }
    }
    EXPECT_FALSE(s.finished());
}

// Piles of any height: the grid's columns stay in line, no line of the reply reaches the input
// limit, and the pile lines, read in order, give every stone bottom first.
TEST(Protocol, ShowsTallPilesInLinesAControllerCanRead) {
    // 33,000 stones on a1, each turn the mover's own and four reds: written one stone a word on
    // one line, the pile would not fit within the input limit.
    Session s("1");
    std::string expected;
    for (int turn = 0; turn < 6'600; ++turn) {
        ASSERT_EQ(s.handle("play oa1,ra1,ra1,ra1,ra1"), "=");
        expected += turn % 2 ? " W R R R R" : " B R R R R";
    }
    ASSERT_EQ(s.handle("play ob2,rb3"), "=");
    ASSERT_EQ(s.handle("play xb3"), "=");
    const std::string board = s.handle("showboard");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= board.size();) {
        const std::size_t end = std::min(board.find('\n', at), board.size());
        lines.push_back(board.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[1], "   a       b       c       d");
    EXPECT_EQ(lines[2], "1  R33000  .       .       .");
    EXPECT_EQ(lines[3], "2  .       B1      .       .");
    EXPECT_EQ(lines[4], "3  .       .       .       .");
    std::string a1;
    for (const std::string& line : lines) {
        EXPECT_LT(line.size(), Session::MAX_LINE);
        EXPECT_LE(line.size(), 80u) << line.substr(0, 80);
        if (line.rfind("a1:", 0) == 0) {
            a1 += line.substr(3);
        }
    }
    EXPECT_EQ(a1, expected);
    EXPECT_EQ(lines.back(), "turn 6603, black to move");
}

// The last line of a reply after `genmove`, played back, gives the same game.
TEST(Protocol, GenmovePlaysWhatItSaysAndIsSeeded) {
    Session a("1");
    Session b("1");
    Session c("1");
    a.handle("seed 7");
    c.handle("seed 7");
    for (int turn = 0; turn < 10; ++turn) {
        const char* level = turn % 3 == 0   ? "genmove easy"
                            : turn % 3 == 1 ? "genmove medium"
                                            : "genmove";
        const std::string reply = a.handle(level);
        if (reply.rfind("? the game is over", 0) == 0) {
            break;
        }
        ASSERT_EQ(reply.substr(0, 2), "= ") << reply;
        ASSERT_EQ(b.handle("play " + reply.substr(2)), "=") << reply;
        ASSERT_EQ(c.handle(level), reply) << "the same seed gives the same moves";
        ASSERT_EQ(a.handle("showboard"), b.handle("showboard"));
    }
}

// review over the game set up so far: the loser by default once a line is won, or the side named;
// a refusal when there is no loser yet, or the side is no side; none when the side never lapsed.
TEST(Protocol, ReviewsTheGameSoFar) {
    const struct {
        const char* position;
        const char* command;
        const char* reply;
    } cases[] = {
        {"oa1,ob1 oa2,rb2 oc1,od1", "review", "= turn 2 white played oa2,rb2 lines a1-d1 held oa1"},
        {"oa1,ob1 oa2,rb2 oc1,od1", "review white",
         "= turn 2 white played oa2,rb2 lines a1-d1 held oa1"},
        {"oa1,ob1 oa2,rb2 oc1,od1", "review black", "= none"},
        {"oa1,ob1 oa2,rb2", "review",
         "? the game is not over: name a side (review black or review white)"},
        {"oa1,ob1 oa2,rb2", "review white", "= turn 2 white played oa2,rb2 lines a1-d1 held oa1"},
        {"", "review black", "= none"},
        {"", "review", "? the game is not over: name a side (review black or review white)"},
        {"", "review red", "? not a side (black or white): red"},
        {"", "review Black", "? not a side (black or white): Black"},
        // Unprintable bytes in the side are never echoed.
        {"",
         "review \x01"
         "b"
         "\x7f"
         "k",
         "? not a side (black or white): ?b?k"},
        {"", "review black white", "? wrong arguments for review"},
    };
    for (const auto& c : cases) {
        Session s("1");
        ASSERT_EQ(s.handle("position " + std::string(c.position)), "=") << c.position;
        const std::string before = s.handle("showboard");
        EXPECT_EQ(s.handle(c.command), c.reply) << c.position << " / " << c.command;
        EXPECT_EQ(s.handle("showboard"), before) << "review changes nothing";
    }
}

TEST(Protocol, RefusedPositionLeavesTheGameAsItWas) {
    Session s("1");
    ASSERT_EQ(s.handle("position ob2 oc3"), "=");
    const std::string before = s.handle("showboard");
    EXPECT_EQ(
        s.handle("position ob2 oc3 oz9"),
        "? turn 3: not a move: oz9 (try \"ob2,rc3\", \"ra1,rb1,rc1\", \"xa1,xd4\" or \"pass\")");
    EXPECT_EQ(s.handle("showboard"), before);
    EXPECT_EQ(s.handle(std::string(Session::MAX_LINE + 1, 'p')), "? line too long");
    EXPECT_EQ(s.handle("showboard"), before);
}

// A saved game's record loaded for analysis: all of it or its first entries; one ending within a
// turn takes no whole turn until it is loaded up to an End turn; a bad record changes nothing.
TEST(Protocol, LoadsASavedRecord) {
    const auto folder = std::filesystem::temp_directory_path() / "quillane-engine-records";
    std::filesystem::create_directories(folder);
    const auto write = [&folder](const std::string& name, const std::string& body) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << "quillane record 1\ndate: x\nblack: player\nwhite: player\n"
                               "result: not finished\n\n"
                            << body;
        return path;
    };
    // Black's own stone and a red, White's own stone, then Black resigns.
    const std::string game = write("game.txt", "b2\nc3\nend\nc2\nend\nresign black\n");
    const std::string typo = write("typo.txt", "b2\nz9\n");
    Session s("1");
    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"loadrecord " + game, "= 6 entries, 2 turns, black resigned"},
        {"showboard",
         "=\n   a    b    c    d\n1  .    .    .    .\n2  .    B1   W1   .\n3  .    .    R1   .\n"
         "4  .    .    .    .\nb2: B\nc2: W\nc3: R\nturn 3, black to move"},
        {"loadrecord " + game + " 4", "= 4 entries, 1 turns, not finished"},
        {"genmove",
         "? the turn is under way (a record loaded up to a press within it): load it up "
         "to an End turn"},
        {"play pass",
         "? the turn is under way (a record loaded up to a press within it): load it "
         "up to an End turn"},
        {"loadrecord " + game + " 3", "= 3 entries, 1 turns, not finished"},
        {"play oa1", "="},
        {"loadrecord " + typo, "? line 8: unknown press \"z9\""},
        {"loadrecord " + (folder / "none.txt").string(),
         "? cannot read " + (folder / "none.txt").string() + ": No such file or directory"},
        {"loadrecord " + game + " many", "? not a number of entries: many"},
        {"showboard",
         "=\n   a    b    c    d\n1  W1   .    .    .\n2  .    B1   .    .\n3  .    .    R1   .\n"
         "4  .    .    .    .\na1: W\nb2: B\nc3: R\nturn 3, black to move"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.handle(c.line), c.reply) << c.line;
    }
    std::filesystem::remove_all(folder);
}

// A game loaded from its record is looked back over as the same game set up by its turns: the
// whole record, or its first turns with the rest played after it.
TEST(Protocol, ReviewsALoadedRecordAsTheSameGame) {
    const auto folder = std::filesystem::temp_directory_path() / "quillane-engine-review";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> turns = {"oa1,ob1", "oa2,rb2", "oc1,od1"};
    // The record's body, press by press; the winning press ends the game, with no End turn after.
    std::string body;
    std::size_t first_two = 0;
    for (std::size_t t = 0; t < turns.size(); ++t) {
        const auto move = parse_move(turns[t]);
        ASSERT_TRUE(move) << turns[t];
        auto pressed = presses(*move);
        if (t + 1 == turns.size()) {
            pressed.pop_back();
        }
        for (const Press press : pressed) {
            body += press_name(press) + "\n";
        }
        if (t == 1) {
            first_two = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
        }
    }
    const std::string path = (folder / "won.txt").string();
    std::ofstream(path) << "quillane record 1\ndate: x\nblack: player\nwhite: player\n"
                           "result: black won a line\n\n"
                        << body;
    for (const char* command : {"review", "review white", "review black"}) {
        Session by_turns("1");
        ASSERT_EQ(by_turns.handle("position oa1,ob1 oa2,rb2 oc1,od1"), "=");
        const std::string want = by_turns.handle(command);
        Session loaded("1");
        ASSERT_EQ(loaded.handle("loadrecord " + path).substr(0, 2), "= ");
        EXPECT_EQ(loaded.handle(command), want) << command;
        Session part("1");
        ASSERT_EQ(part.handle("loadrecord " + path + " " + std::to_string(first_two)).substr(0, 2),
                  "= ");
        ASSERT_EQ(part.handle("play oc1,od1"), "=");
        EXPECT_EQ(part.handle(command), want) << command << " after the first two turns";
    }
    // The loser of a record that ended otherwise: the side that resigned; none in a draw.
    const std::string two_turns = "a1\ncolour\nb1\nend\na2\nneutral\nb2\nend\n";
    const struct {
        const char* name;
        std::string body;
        const char* reply;
    } endings[] = {
        {"resigned.txt", two_turns + "resign white\n",
         "= turn 2 white played oa2,rb2 lines a1-d1 held oa1"},
        {"drawn.txt", two_turns + "offer black\naccept white\n",
         "? the game was drawn: name a side (review black or review white)"},
        {"unfinished.txt", two_turns,
         "? the game is not over: name a side (review black or review white)"},
    };
    for (const auto& e : endings) {
        const std::string file = (folder / e.name).string();
        std::ofstream(file) << "quillane record 1\ndate: x\nblack: player\nwhite: player\n"
                               "result: not finished\n\n"
                            << e.body;
        Session s("1");
        ASSERT_EQ(s.handle("loadrecord " + file).substr(0, 2), "= ") << e.name;
        EXPECT_EQ(s.handle("review"), e.reply) << e.name;
    }
    // A game set up anew is looked back over by its own turns only, and has no loser.
    Session again("1");
    ASSERT_EQ(again.handle("loadrecord " + (folder / "resigned.txt").string()).substr(0, 2), "= ");
    ASSERT_EQ(again.handle("position oa1,ob1"), "=");
    EXPECT_EQ(again.handle("review white"), "= none");
    EXPECT_EQ(again.handle("review"),
              "? the game is not over: name a side (review black or review white)");
    std::filesystem::remove_all(folder);
}

// Garbage of every kind, and commands with mangled arguments: every line that is not blank or a
// comment gets exactly one reply starting "= " or "? ", or exactly "=", and no reply echoes a
// byte a terminal could act on.
TEST(Protocol, SeededHostileLinesAllGetAWellFormedReply) {
    std::mt19937 rng(4242);
    const std::vector<std::string> seeds = {
        "position ob2,rc3 oc2,oa4 pass",
        "play ob2,rc3",
        "genmove hard",
        "genmove easy",
        "showboard",
        "seed 99",
        "play xa1,xb1",
        "play oa1,ra1,oa1,ra1",
        "newgame",
        "position startpos moves oa1,rb1 ob4,rc4,oa1,rb3",
        "list_commands",
        "review",
        "review white",
        "review black",
    };
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> kind(0, 3);
    Session s("1");
    int replies = 0;
    for (int n = 0; n < 400; ++n) {
        std::string line;
        switch (kind(rng)) {
            case 0:  // raw bytes, NUL included
                for (int i = std::uniform_int_distribution<int>(0, 60)(rng); i > 0; --i) {
                    line += static_cast<char>(byte(rng));
                }
                break;
            case 1: {  // a command with a few bytes changed, dropped or doubled
                line = seeds[rng() % seeds.size()];
                for (int i = std::uniform_int_distribution<int>(1, 4)(rng); i > 0 && !line.empty();
                     --i) {
                    const std::size_t at = rng() % line.size();
                    const int how = kind(rng);
                    if (how == 0) {
                        line[at] = static_cast<char>(byte(rng));
                    } else if (how == 1) {
                        line.erase(at, 1);
                    } else {
                        line.insert(at, 1, line[at]);
                    }
                }
                break;
            }
            case 2:  // a whole command
                line = seeds[rng() % seeds.size()];
                break;
            default:  // many words
                line = "position";
                for (int i = std::uniform_int_distribution<int>(0, 60)(rng); i > 0; --i) {
                    line += i % 2 ? " oa1,rb2" : " ob3,rd4,oc1,ra2";
                }
                break;
        }
        if (line.rfind("quit", 0) == 0) {
            continue;
        }
        const std::string reply = s.handle(line);
        if (reply.empty()) {
            continue;
        }
        ++replies;
        ASSERT_TRUE(reply == "=" || reply.rfind("= ", 0) == 0 || reply.rfind("=\n", 0) == 0 ||
                    reply.rfind("? ", 0) == 0)
            << reply;
        for (const char c : reply) {
            ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7e))
                << "byte " << int(c) << " in " << reply;
        }
        ASSERT_EQ(reply.find("\n\n"), std::string::npos)
            << "a blank line would end the reply early";
    }
    EXPECT_FALSE(s.finished());
    EXPECT_GT(replies, 300);
}

}  // namespace
}  // namespace quillane::engine
