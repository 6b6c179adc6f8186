// The command line: what each option asks for, what goes with what, and the one-line refusals; the
// page's options held to it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/choices.hpp"
#include "app/options.hpp"

namespace quillane::testing {
namespace {

// Feeds argument lists to parse_options and compares the Options that come back, by field for an
// accepted command line and by action and exact message for a refused one. The arguments get a
// program name in front, as main would receive them, because parsing begins after the first entry.
// The last test draws its options from a list on disk instead of a table: it turns a line into an
// argument, then parses that alone or beside others according to the kind the line states. The
// tests share no state, so their order does not matter.
TEST(Options, ReadsTheCommandLine) {
    using A = Options::Action;
    // The side is three-valued: nullopt stands for no computer opponent, true for a computer
    // playing black and false for one playing white. The level is medium unless --level says
    // otherwise. For rows that do not end in play, the side and level are filled in but not
    // compared.
    const struct {
        std::vector<const char*> args;
        A action;
        std::optional<bool> black;
        engine::Level level;
        std::string problem;
    } cases[] = {
        {{}, A::play, std::nullopt, engine::Level::medium, ""},
        {{"--computer", "black"}, A::play, true, engine::Level::medium, ""},
        {{"--computer=white", "--level", "hard"}, A::play, false, engine::Level::hard, ""},
        {{"--level=easy", "--computer", "white", "--seed", "12"},
         A::play,
         false,
         engine::Level::easy,
         ""},
        {{"--help"}, A::help, std::nullopt, engine::Level::medium, ""},
        {{"--computer", "black", "--version"}, A::version, true, engine::Level::medium, ""},
        {{"--computer"},
         A::refuse,
         std::nullopt,
         engine::Level::medium,
         "--computer needs a value"},
        {{"--computer", "red"},
         A::refuse,
         std::nullopt,
         engine::Level::medium,
         "--computer takes black or white, not red"},
        {{"--computer", "black", "--computer", "white"},
         A::refuse,
         true,
         engine::Level::medium,
         "--computer given twice"},
        {{"--computer", "black", "--level", "expert"},
         A::refuse,
         true,
         engine::Level::medium,
         "--level takes easy, medium or hard, not expert"},
        {{"--level", "hard"},
         A::refuse,
         std::nullopt,
         engine::Level::hard,
         "--level and --seed only go with --computer"},
        {{"--computer", "white", "--seed", "-3"},
         A::refuse,
         false,
         engine::Level::medium,
         "--seed takes a whole number from 0 to 18446744073709551615, not -3"},
        // An empty value is named, not left as nothing at the end of the message.
        {{"--computer", ""},
         A::refuse,
         std::nullopt,
         engine::Level::medium,
         "--computer takes black or white, not an empty value"},
        {{"--computer="},
         A::refuse,
         std::nullopt,
         engine::Level::medium,
         "--computer takes black or white, not an empty value"},
        {{"--computer", "black", "--level", ""},
         A::refuse,
         true,
         engine::Level::medium,
         "--level takes easy, medium or hard, not an empty value"},
        {{"black"}, A::refuse, std::nullopt, engine::Level::medium, "unknown argument: black"},
        {{"--fullscreen"},
         A::refuse,
         std::nullopt,
         engine::Level::medium,
         "unknown argument: --fullscreen"},
    };
    for (const auto& c : cases) {
        // The vector has no null pointer after its last entry, unlike the argv of main, so
        // parse_options must stop by the count it is given.
        std::vector<const char*> argv{"quillane"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Options o = parse_options(static_cast<int>(argv.size()), argv.data());
        // Joins the row's arguments into a label for the failure messages. An empty argument shows
        // up as two spaces in a row, and the row without arguments has an empty label.
        std::string line;
        for (const char* a : c.args) {
            line += std::string(a) + " ";
        }
        EXPECT_EQ(o.action, c.action) << line;
        EXPECT_EQ(o.problem, c.problem) << line;
        // The side and level matter once a game is to start. The row with --computer black
        // --version, for instance, is held to its action and message alone.
        if (o.action == A::play) {
            EXPECT_EQ(o.computer_plays_black, c.black) << line;
            EXPECT_EQ(o.level, c.level) << line;
        }
    }
}

TEST(Options, ReadsTheSeedWholeAndOnce) {
    // Takes the vector by value, so putting the program name in front changes a copy and leaves a
    // table row as it was.
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quillane");
        return parse_options(static_cast<int>(args.size()), args.data());
    };
    // A seed that was not given stays nullopt, which keeps it apart from a given seed of 0.
    EXPECT_EQ(parse({"--computer", "white"}).seed, std::nullopt);
    EXPECT_EQ(parse({"--computer", "white", "--seed", "12"}).seed, 12u);
    // The largest value an unsigned 64-bit number can hold, 2^64 - 1, is still accepted, here in
    // the form with an equals sign.
    EXPECT_EQ(parse({"--computer", "white", "--seed=18446744073709551615"}).seed,
              18446744073709551615u);
    // The first number is one past the largest, so it must be refused and not wrap round to 0. In
    // 12x the leading digits are not enough: the whole value has to be a number. A repeated --seed
    // is refused instead of the later one winning, and a seed without --computer is refused even
    // though its value is good.
    const struct {
        std::vector<const char*> args;
        std::string problem;
    } refused[] = {
        {{"--computer", "white", "--seed", "18446744073709551616"},
         "--seed takes a whole number from 0 to 18446744073709551615, not 18446744073709551616"},
        {{"--computer", "white", "--seed", "99999999999999999999999"},
         "--seed takes a whole number from 0 to 18446744073709551615, not 99999999999999999999999"},
        {{"--computer", "white", "--seed", "12x"},
         "--seed takes a whole number from 0 to 18446744073709551615, not 12x"},
        {{"--computer", "white", "--seed", ""},
         "--seed takes a whole number from 0 to 18446744073709551615, not an empty value"},
        {{"--computer", "white", "--seed", "1", "--seed", "2"}, "--seed given twice"},
        {{"--seed", "7"}, "--level and --seed only go with --computer"},
    };
    for (const auto& c : refused) {
        const Options o = parse(c.args);
        // The expected message serves as the label, and the loop goes on after a mismatch so that
        // the remaining rows are still tried.
        EXPECT_EQ(o.action, Options::Action::refuse) << c.problem;
        EXPECT_EQ(o.problem, c.problem);
    }
}

// --how-to-play: How to play over the board from the start, for a game at this computer.
TEST(Options, HowToPlayOnlyAtThisComputer) {
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quillane");
        return parse_options(static_cast<int>(args.size()), args.data());
    };
    EXPECT_FALSE(parse({}).how_to_play);
    EXPECT_TRUE(parse({"--how-to-play"}).how_to_play);
    // A computer opponent and a record both belong to a game played here, so neither conflicts
    // with the option, whichever comes first.
    EXPECT_TRUE(parse({"--computer", "white", "--how-to-play"}).how_to_play);
    EXPECT_TRUE(parse({"--how-to-play", "--record", "game.txt"}).how_to_play);
    // The conflict is found in either order: --how-to-play stands before --watch in one row and
    // after --replay in another. Since --host takes no value, the --how-to-play behind it is read
    // as an option of its own.
    const struct {
        std::vector<const char*> args;
        std::string problem;
    } refused[] = {
        {{"--how-to-play", "--how-to-play"}, "--how-to-play given twice"},
        {{"--how-to-play=yes"}, "--how-to-play takes no value"},
        {{"--host", "--how-to-play"},
         "--how-to-play does not go with --host, --join, --watch or --replay"},
        {{"--how-to-play", "--watch", "KFR7-M2QX-9TJD"},
         "--how-to-play does not go with --host, --join, --watch or --replay"},
        {{"--replay", "game.txt", "--how-to-play"},
         "--how-to-play does not go with --host, --join, --watch or --replay"},
    };
    for (const auto& c : refused) {
        const Options o = parse(c.args);
        EXPECT_EQ(o.action, Options::Action::refuse) << c.problem;
        EXPECT_EQ(o.problem, c.problem);
    }
}

// Recording goes with a game here and with watching one, while a replay refuses both a record and
// a computer opponent.
TEST(RecordOptions, ReadTheCommandLine) {
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quillane");
        return parse_options(static_cast<int>(args.size()), args.data());
    };
    const Options record = parse({"--computer", "white", "--record", "game.txt"});
    EXPECT_EQ(record.action, Options::Action::play);
    EXPECT_EQ(record.record_path, "game.txt");
    const Options watch = parse({"--watch", "0ABC", "--record=w.txt"});
    EXPECT_EQ(watch.online, Options::Online::watch);
    // The code comes back as it was typed, leading zero included.
    EXPECT_EQ(watch.watch_code, "0ABC");
    const Options replay = parse({"--replay", "game.txt"});
    EXPECT_EQ(replay.replay, "game.txt");
    // The record's header takes its player names from the parsed options: with --computer black
    // --level hard, the black side is named after the computer and its level.
    EXPECT_EQ(record_header(parse({"--computer", "black", "--level", "hard"})).black,
              "computer (hard)");
    // An empty --record counts as a missing value, whereas an empty --computer is reported as a
    // wrong one. Two --watch options give the message for a repeat, not the one for mixing modes,
    // so a change to the order of the checks can show up here as a different message.
    const struct {
        std::vector<const char*> args;
        const char* problem;
    } refused[] = {
        {{"--record"}, "--record needs a value"},
        {{"--record", ""}, "--record needs a value"},
        {{"--record", "a", "--record", "b"}, "--record given twice"},
        {{"--replay", "a", "--record", "b"},
         "--replay goes only with --server and --trust-network"},
        {{"--replay", "a", "--computer", "white"},
         "--replay goes only with --server and --trust-network"},
        {{"--watch", "X", "--join", "Y"}, "only one of --host, --join and --watch"},
        {{"--watch", "X", "--host"}, "only one of --host, --join and --watch"},
        {{"--watch", "X", "--watch", "Y"}, "--watch given twice"},
        {{"--watch", "X", "--computer", "black"}, "--computer does not go with --watch"},
    };
    for (const auto& c : refused) {
        const Options o = parse(c.args);
        EXPECT_EQ(o.action, Options::Action::refuse) << c.problem;
        EXPECT_EQ(o.problem, c.problem);
    }
}

// The command line's online options, and what does not go with them.
TEST(OnlineOptions, ParsesHostJoinAsAndServer) {
    const auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quillane");
        return parse_options(static_cast<int>(args.size()), args.data());
    };
    using O = Options::Online;
    const Options host = parse({"--host", "--as", "white", "--server=nats://example.org:4222"});
    EXPECT_EQ(host.action, Options::Action::play);
    EXPECT_EQ(host.online, O::host);
    // --as names the host's own side, so white reads as false.
    EXPECT_EQ(host.host_plays_black, false);
    EXPECT_EQ(host.server, "nats://example.org:4222");
    const Options join = parse({"--join", "kfr7 m2qx 9tjd"});
    EXPECT_EQ(join.online, O::join);
    EXPECT_EQ(join.join_code, "kfr7 m2qx 9tjd");  // read and checked when joining
    // Without --server the field stays unset; parsing puts no default address in it.
    EXPECT_EQ(join.server, std::nullopt);
    EXPECT_FALSE(join.trust_network);
    EXPECT_EQ(parse({}).online, O::none);
    // --trust-network is accepted here because --join starts online play; given alone it is
    // refused, as the table below shows.
    EXPECT_TRUE(parse({"--join", "X", "--server", "nats://10.0.0.2:4222", "--trust-network"})
                    .trust_network);

    // --host and --join have a message of their own, the same in both orders, unlike their clashes
    // with --watch. Options that take no value refuse one even when it reads like consent, as in
    // --host=yes. --as is tied to --host, so joining with a chosen side is refused.
    const struct {
        std::vector<const char*> args;
        const char* problem;
    } refused[] = {
        {{"--host", "--host"}, "--host given twice"},
        {{"--host=yes"}, "--host takes no value"},
        {{"--host", "--join", "X"}, "--host and --join do not go together"},
        {{"--join", "X", "--host"}, "--host and --join do not go together"},
        {{"--join", "X", "--join", "Y"}, "--join given twice"},
        {{"--join"}, "--join needs a value"},
        {{"--join", "X", "--as", "black"}, "--as only goes with --host"},
        {{"--host", "--as", "red"}, "--as takes black or white, not red"},
        {{"--host", "--as", "white", "--as", "white"}, "--as given twice"},
        {{"--server", "nats://x"}, "--server only goes with --host, --join, --watch or --replay"},
        {{"--host", "--server", ""}, "--server needs a value"},
        {{"--host", "--computer", "white"}, "--computer does not go with --host or --join"},
        {{"--trust-network"}, "--trust-network only goes with --host, --join, --watch or --replay"},
        {{"--host", "--trust-network=yes"}, "--trust-network takes no value"},
        {{"--host", "--trust-network", "--trust-network"}, "--trust-network given twice"},
    };
    for (const auto& c : refused) {
        const Options o = parse(c.args);
        EXPECT_EQ(o.action, Options::Action::refuse) << c.problem;
        EXPECT_EQ(o.problem, c.problem);
    }
}

// The page hands the settings of its address to the game as the options of data/page-options.txt
// (which the build writes into the page): each must be one of the command line's, taking a value
// or nothing as the list says, and of its kind there: a local one plays here, an online one starts
// online play, and a with-online one goes only beside one that starts it. The page drops all but
// the local ones to play here when online play cannot start.
TEST(PageOptions, AreTheCommandLinesOwn) {
    // Takes strings, not literals, since the arguments are put together at run time. The pointers
    // collected here belong to the caller's strings, which for a braced list last until the end of
    // the calling statement.
    const auto parse = [](const std::vector<std::string>& given) {
        std::vector<const char*> args{"quillane"};
        for (const std::string& arg : given) {
            args.push_back(arg.c_str());
        }
        return parse_options(static_cast<int>(args.size()), args.data());
    };
    // A value each option may take.
    const std::map<std::string, std::string> values = {
        {"computer", "white"},
        {"level", "easy"},
        {"seed", "7"},
        {"join", "KFR7-M2QX-9TJD"},
        {"watch", "KFR7-M2QX-9TJD"},
        {"replay", "KFR7-M2QX-9TJD"},
        {"as", "white"},
        {"server", "nats://127.0.0.1:1"},
    };
    using A = Options::Action;
    // The macro has to be defined when this is compiled and must expand to the path of the list.
    std::ifstream list(QUILLANE_PAGE_OPTIONS);
    ASSERT_TRUE(list) << QUILLANE_PAGE_OPTIONS;
    int options = 0;
    for (std::string line; std::getline(list, line);) {
        // Testing for an empty line first keeps line[0] within the text. A comment mark counts
        // only in the first column, and a line of nothing but spaces is not skipped: it fails the
        // read of the three fields.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Adds the list's line to any failure until the end of this pass of the loop, so the
        // checks below need not name it.
        SCOPED_TRACE(line);
        std::istringstream fields(line);
        std::string name, takes, kind;
        // Three words separated by white space are required, and anything after them is ignored. A
        // short line ends the whole test, not just this pass.
        ASSERT_TRUE(fields >> name >> takes >> kind);
        ++options;
        const std::string option = "--" + name;
        std::string given = option;
        if (takes == "value") {
            // A new option that takes a value needs an entry in the map above; without one the
            // test stops here, before the iterator is used.
            const auto value = values.find(name);
            ASSERT_NE(value, values.end()) << "no value to give " << option << " here";
            // Option and value become a single argument: a line "level value local" gives
            // --level=easy.
            given += "=" + value->second;
            EXPECT_EQ(parse({option}).problem, option + " needs a value");
        } else {
            ASSERT_EQ(takes, "nothing");
            // An option listed as taking nothing must refuse a value, which catches a list that
            // disagrees with the parser.
            EXPECT_EQ(parse({option + "=x"}).problem, option + " takes no value");
        }
        // The computer option is parsed by itself, because adding --computer=white to it would be
        // refused as given twice. Another local option gets that opponent put in front, so level
        // becomes --computer=white --level=easy.
        if (kind == "local") {
            // What the computer's level and seed need, the computer opponent, is local too.
            const Options o =
                name == "computer" ? parse({given}) : parse({"--computer=white", given});
            EXPECT_EQ(o.action, A::play) << o.problem;
            EXPECT_EQ(o.online, Options::Online::none);
            // A replay is kept in a field of its own, so testing the online mode alone would not
            // rule it out.
            EXPECT_FALSE(o.replay);
        } else if (kind == "online") {
            // --server is refused without something that starts online play or a replay, so
            // acceptance here already shows that the listed option does so.
            const Options o = parse({given, "--server=nats://127.0.0.1:1"});
            EXPECT_EQ(o.action, A::play) << o.problem;
            EXPECT_TRUE(o.online != Options::Online::none || o.replay);
        } else {
            ASSERT_EQ(kind, "with-online");
            // Both halves are needed: the option must be refused alone and accepted beside --host,
            // which takes no value itself. For as, --as=white is refused and --host --as=white
            // plays.
            EXPECT_EQ(parse({given}).action, A::refuse);
            const Options o = parse({"--host", given});
            EXPECT_EQ(o.action, A::play) << o.problem;
        }
    }
    // A list holding only blank lines and comments would otherwise pass without checking anything.
    EXPECT_GT(options, 0);
}

}  // namespace
}  // namespace quillane::testing
