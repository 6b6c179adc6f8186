// The engine's text protocol: parsing commands, keeping the game, writing replies.
#include "engine/protocol.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "engine/advice.hpp"

namespace quillane::engine {
namespace {

// The stones of a pile showboard writes on one line, so that a pile of any height reaches a
// controller in lines it can read.
constexpr std::size_t STONES_PER_LINE = 32;

// Any number of arguments.
constexpr std::size_t MANY = std::numeric_limits<std::size_t>::max();

// Alternates between skipping blanks and tabs and measuring a word, so runs of blanks yield no
// empty words. The words are views into `line`, which has to outlive them.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
            ++j;
        }
        // After trailing blanks i already stands at the end and j equals i, and this test keeps an
        // empty word out of the list.
        if (j > i) {
            out.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

// A word as it may be shown in a reply: printable ASCII only, and not too long.
std::string shown(std::string_view word) {
    std::string out;
    for (const char c : word.substr(0, 40)) {
        out += (c >= 0x21 && c <= 0x7e) ? c : '?';
    }
    return word.size() > 40 ? out + "..." : out;
}

// A reason of another part's words as a reply may hold it: printable ASCII, one line.
std::string shown_line(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Blanks survive here, unlike in shown, because the text is a sentence. A line break
        // inside it becomes '?', which keeps the reply on one line.
        out += (c >= 0x20 && c <= 0x7e) ? c : '?';
    }
    return out;
}

// Without text the reply is a bare "=" with no blank after it.
std::string ok(std::string_view text = {}) {
    return text.empty() ? "=" : "= " + std::string(text);
}
std::string error(std::string_view text) {
    return "? " + std::string(text);
}

char letter(Stone s) {
    switch (s) {
        case Stone::black:
            return 'B';
        case Stone::white:
            return 'W';
        case Stone::red:
            return 'R';
        case Stone::none:
            break;
    }
    return '.';
}

// Expects a winner to be set: colour_name says "white" for anything but black, so callers compare
// the winner with Stone::none first.
std::string game_over(const Game& game) {
    return "the game is over: " + std::string(colour_name(game.winner)) + " has won";
}

// A loaded record may stop in the middle of a turn, where a whole turn cannot be played.
bool mid_turn(const Game& game) {
    // One sign is enough. Only a game in mode both, with max_moves at 2 and neither flag set,
    // counts as standing at the start of a turn.
    return game.mode != Mode::both || game.max_moves != 2 || game.buttons_locked ||
           game.out_of_moves;
}

constexpr const char* MID_TURN =
    "the turn is under way (a record loaded up to a press within it): load it up to an End turn";

// Why a move cannot be played now, or nothing when it can.
std::string refusal(const Game& game, std::string_view text, const std::optional<Move>& move) {
    // The missing move is ruled out first, so callers may dereference `move` once the reason comes
    // back empty. The winner is tested before the turn, so a finished game is reported as over
    // even if its state also counts as mid-turn.
    if (!move) {
        return "not a move: " + shown(text) +
               " (try \"ob2,rc3\", \"ra1,rb1,rc1\", \"xa1,xd4\" or \"pass\")";
    }
    if (game.winner != Stone::none) {
        return game_over(game);
    }
    if (mid_turn(game)) {
        return MID_TURN;
    }
    return {};
}

}  // namespace

std::span<const Session::Command> Session::commands() {
    // Rows give name, arguments, fewest and most words, handler and help. The table is static, so
    // the span handed out stays valid after the call. The word counts are a promise to the
    // handlers: those with a minimum of 1 read args[0] without looking.
    static constexpr Command TABLE[] = {
        {"name", "", 0, 0, &Session::name, "the engine's name"},
        {"version", "", 0, 0, &Session::version, "the engine's version"},
        {"protocol_version", "", 0, 0, &Session::protocol_version, "the protocol's version"},
        {"list_commands", "", 0, 0, &Session::list_commands, "the commands, one a line"},
        {"help", "", 0, 0, &Session::help, "the commands with their arguments, one a line"},
        {"newgame", "", 0, 0, &Session::newgame, "an empty board, Black to move"},
        {"position", "[startpos] [moves] TURN...", 0, MANY, &Session::position,
         "the game after these turns from the empty board"},
        {"play", "TURN", 1, 1, &Session::play, "the side to move plays TURN"},
        {"genmove", "[easy|medium|hard]", 0, 1, &Session::genmove,
         "a turn the engine chooses, played and shown"},
        {"seed", "N", 1, 1, &Session::seed, "from here the engine's choices repeat for the same N"},
        {"showboard", "", 0, 0, &Session::showboard, "the board, the piles and whose turn it is"},
        {"loadrecord", "FILE [ENTRIES]", 1, 2, &Session::loadrecord,
         "the game of a saved record, or of its first ENTRIES"},
        {"review", "[black|white]", 0, 1, &Session::review,
         "the first turn that left the other side a win, and one that would have held"},
        {"quit", "", 0, 0, &Session::quit, "the end of the conversation"},
    };
    return TABLE;
}

// Finds the command's row, checks the number of words and runs the handler. The arguments are
// views into `line`, so a handler has to copy whatever it keeps beyond the call.
std::string Session::handle(std::string_view line) {
    // Lets a controller end its lines with CR LF. One CR is dropped before the length is measured,
    // so it does not count towards MAX_LINE.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() > MAX_LINE) {
        return error("line too long");
    }
    const auto args = words(line);
    // The empty test has to come first, since args[0] needs a word to exist; args[0][0] then
    // exists because words returns no empty word. A '#' starts a comment only at the first word.
    if (args.empty() || args[0][0] == '#') {
        return {};
    }
    const std::string_view word = args[0];
    const Args rest(args.begin() + 1, args.end());
    for (const Command& command : commands()) {
        if (word == command.name) {
            // For `play`, with 1 and 1, both "play" alone and "play" with two words stop here. For
            // `position` the upper bound is MANY, so no count is too high.
            if (rest.size() < command.min_args || rest.size() > command.max_args) {
                return error("wrong arguments for " + std::string(command.name));
            }
            return (this->*command.run)(rest);
        }
    }
    return error("unknown command: " + shown(word));
}

std::string Session::name(const Args&) {
    return ok("quillane-engine");
}

std::string Session::version(const Args&) {
    return ok(version_);
}

std::string Session::protocol_version(const Args&) {
    return ok("1");
}

std::string Session::list_commands(const Args&) {
    std::string list;
    for (const Command& command : commands()) {
        // The break goes before each name but the first, so the first name shares the line with
        // "=" and the reply ends without a line break.
        list += list.empty() ? "" : "\n";
        list += command.name;
    }
    return ok(list);
}

std::string Session::help(const Args&) {
    std::string text = "=";
    for (const Command& command : commands()) {
        text += "\n";
        std::string usage(command.name);
        if (!command.arguments.empty()) {
            usage += ' ';
            usage += command.arguments;
        }
        // Pads the usage to 38 columns so the help texts line up, but leaves at least two blanks:
        // "play TURN" grows from 9 to 38 characters, while a usage of 37 would grow to 39.
        usage.resize(std::max<std::size_t>(usage.size() + 2, 38), ' ');
        text += usage + std::string(command.help);
    }
    return text;
}

// The five fields describe one game together and have to be reset together; presses left from a
// loaded record would be put in front of the new game's turns when it is looked back over. The
// generator runs on, so a seed given earlier still governs later choices.
std::string Session::newgame(const Args&) {
    game_ = Game{};
    history_.clear();
    loaded_turns_ = 0;
    loaded_presses_.clear();
    loaded_ending_ = Ending{};
    return ok();
}

std::string Session::seed(const Args& args) {
    const auto seed = parse_seed(args[0]);
    if (!seed) {
        return error("not a seed (a whole number from 0 to 18446744073709551615): " +
                     shown(args[0]));
    }
    // Replacing the generator restarts its sequence, so the same seed followed by the same
    // commands gives the same choices. Until a seed is given, the session runs on seed 1.
    random_ = Random(*seed);
    return ok();
}

std::string Session::quit(const Args&) {
    // Only sets the flag that finished() reports; this command still gets its reply.
    finished_ = true;
    return ok();
}

// Plays the turns on a local game and commits at the end, so a refused turn leaves the session's
// game as it was. "startpos" and "moves" may each be left out, and no words at all give the empty
// board.
std::string Session::position(const Args& args) {
    std::size_t first = 0;
    if (!args.empty() && args[0] == "startpos") {
        first = 1;
    }
    if (first < args.size() && args[first] == "moves") {
        ++first;
    }
    Game game;
    std::vector<Move> history;
    for (std::size_t i = first; i < args.size(); ++i) {
        const auto move = parse_move(args[i]);
        // The turn is judged against the local game with the earlier turns played, so a turn after
        // a winning one is refused.
        if (const std::string why = refusal(game, args[i], move); !why.empty()) {
            // Counts turns from 1, without the leading words: in "startpos moves ob2,rc3 zz" first
            // is 2 and the bad word has i = 3, so the reply names turn 2.
            return error("turn " + std::to_string(i - first + 1) + ": " + why);
        }
        game.play(*move);
        history.push_back(*move);
    }
    game_ = std::move(game);
    history_ = std::move(history);
    loaded_turns_ = 0;
    loaded_presses_.clear();
    loaded_ending_ = Ending{};
    return ok();
}

// Reads and checks the whole file, replays as many entries as asked for, and only then touches the
// session, so each error return leaves the current game in place.
std::string Session::loadrecord(const Args& args) {
    std::size_t most = std::numeric_limits<std::size_t>::max();
    if (args.size() == 2) {
        const auto n = parse_seed(args[1]);
        // parse_seed serves here as a plain whole-number reader. An entry takes up more than one
        // byte of text, so the bound excludes no count a record could reach. Zero is allowed and
        // loads nothing.
        if (!n || *n > MAX_RECORD_BYTES) {
            return error("not a number of entries: " + shown(args[1]));
        }
        most = static_cast<std::size_t>(*n);
    }
    const std::string path(args[0]);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return error("cannot read " + shown(path) + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[4096];
    // The last, short block makes read fail although its bytes are in the buffer, and gcount picks
    // them up. A file of 5000 bytes comes as 4096, then 904 from a failed read, then 0, which ends
    // the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Tested after each block, so a source without an end is given up at most one buffer past
        // the limit.
        if (text.size() > MAX_RECORD_BYTES) {
            return error("cannot read " + shown(path) + ": it is larger than " + max_record_size());
        }
    }
    // The loop ends the same way at the end of the file and on a read fault; without this test a
    // partly read file would be parsed as if it were whole.
    if (in.bad()) {
        return error("cannot read " + shown(path) + ": " + std::strerror(errno));
    }
    const ReadRecord record = read_record(text);
    if (!record.error.empty()) {
        return error(shown_line(record.error));
    }
    Match match;
    std::size_t turns = 0;
    std::size_t loaded = 0;
    std::vector<Press> presses;
    for (const Entry& entry : record.entries) {
        // Tested before the entry is added, so a limit of 0 stops at once. Acts count towards the
        // limit just as presses do.
        if (loaded == most) {
            break;
        }
        match.add(entry);
        ++loaded;
        if (!entry.is_act) {
            presses.push_back(entry.press);
            // The comparison adds 1 for an End turn and 0 for any other press, so a turn still
            // under way is not counted.
            turns += entry.press == Press::end_turn;
        }
    }
    // From here the session holds the loaded game. history_ starts empty because the record's own
    // turns live in loaded_turns_ and loaded_presses_, and showboard adds the two counts up.
    game_ = match.game;
    history_.clear();
    loaded_turns_ = turns;
    loaded_presses_ = std::move(presses);
    loaded_ending_ = match.ending();
    // The result is that of the replayed entries, not the header's, so a finished record loaded
    // only in part can read "not finished".
    return ok(std::to_string(loaded) + " entries, " + std::to_string(turns) + " turns, " +
              result_text(match.ending()));
}

std::string Session::play(const Args& args) {
    const std::string_view text = args[0];
    const auto move = parse_move(text);
    // An empty reason also means that parsing succeeded, which the two dereferences below rely on.
    if (const std::string why = refusal(game_, text, move); !why.empty()) {
        return error(why);
    }
    game_.play(*move);
    history_.push_back(*move);
    return ok();
}

std::string Session::genmove(const Args& args) {
    Level level = Level::hard;
    if (args.size() == 1) {
        const auto parsed = parse_level(args[0]);
        if (!parsed) {
            return error("not a level (easy, medium or hard): " + shown(args[0]));
        }
        level = *parsed;
    }
    // The same two refusals, in the same order, as a typed turn gets. They come before
    // choose_move, so a refused command uses up no random numbers and later choices still repeat
    // for a given seed.
    if (game_.winner != Stone::none) {
        return error(game_over(game_));
    }
    if (mid_turn(game_)) {
        return error(MID_TURN);
    }
    const Move move = choose_move(game_.board(), game_.mover, level, random_);
    game_.play(move);
    history_.push_back(move);
    return ok(to_text(move));
}

std::string Session::showboard(const Args&) {
    // Each cell: its top and how many stones its pile holds, in columns as wide as the widest.
    std::array<std::string, CELLS> cells;
    // Three columns hold a letter and a two-digit count such as "B12"; a pile of 100 stones widens
    // the whole grid to 4.
    std::size_t width = 3;
    for (int c = 0; c < CELLS; ++c) {
        cells[c] = letter(game_.top(c));
        if (!game_.piles[c].empty()) {
            cells[c] += std::to_string(game_.piles[c].size());
        }
        width = std::max(width, cells[c].size());
    }
    const auto grid_line = [&](char first, const auto& column_text) {
        std::string text(1, first);
        for (int column = 0; column < 4; ++column) {
            std::string cell = column_text(column);
            cell.resize(width, ' ');
            text += "  " + cell;
        }
        // Drops the padding after the last column. The loop stops at that column's text at the
        // latest, since no cell text is empty or ends in a blank.
        while (text.back() == ' ') {
            text.pop_back();
        }
        return text + '\n';
    };
    std::string out = "=\n";
    out +=
        grid_line(' ', [](int column) { return std::string(1, static_cast<char>('a' + column)); });
    for (int row = 0; row < 4; ++row) {
        out += grid_line(static_cast<char>('1' + row),
                         [&](int column) { return cells[row * 4 + column]; });
    }
    // Each pile bottom first, a long one over several lines that each start with its cell.
    for (int c = 0; c < CELLS; ++c) {
        const auto& pile = game_.piles[c];
        // A pile of 70 stones takes three lines of 32, 32 and 6, each with its cell's name; an
        // empty pile takes none.
        for (std::size_t from = 0; from < pile.size(); from += STONES_PER_LINE) {
            out += cell_name(c) + ":";
            for (std::size_t i = from; i < std::min(pile.size(), from + STONES_PER_LINE); ++i) {
                out += ' ';
                out += letter(pile[i]);
            }
            out += '\n';
        }
    }
    // The turn now due: 3 turns from a record and 2 played since give turn 6.
    out += "turn " + std::to_string(loaded_turns_ + history_.size() + 1) + ", ";
    out += game_.winner != Stone::none ? std::string(colour_name(game_.winner)) + " has won"
                                       : std::string(colour_name(game_.mover)) + " to move";
    return out;
}

// Picks the side to look back over, the loser unless one is named, then has first_lapse search
// that side's turns.
std::string Session::review(const Args& args) {
    Stone side = Stone::none;
    if (args.size() == 1) {
        if (args[0] == "black") {
            side = Stone::black;
        } else if (args[0] == "white") {
            side = Stone::white;
        } else {
            return error("not a side (black or white): " + shown(args[0]));
        }
    } else if (game_.winner != Stone::none) {
        // A won line on the board is asked about before the loaded ending, which describes the
        // record only up to where it was loaded.
        side = opponent(game_.winner);
    } else if (loaded_ending_.kind == Ending::Kind::resigned) {
        side = opponent(loaded_ending_.winner);
    } else if (loaded_ending_.kind == Ending::Kind::drawn) {
        return error("the game was drawn: name a side (review black or review white)");
    } else {
        return error("the game is not over: name a side (review black or review white)");
    }
    // A loaded record is looked back over press by press, as it was played, with the turns
    // played since.
    std::optional<Lapse> lapse;
    if (loaded_presses_.empty()) {
        lapse = first_lapse(history_, side);
    } else {
        // Works on a copy, since loaded_presses_ has to stay the record's own for the next call.
        // Later turns are turned into presses and appended, so the search sees one unbroken game.
        std::vector<Press> game_presses = loaded_presses_;
        for (const Move& move : history_) {
            const auto more = presses(move);
            game_presses.insert(game_presses.end(), more.begin(), more.end());
        }
        lapse = first_lapse(game_presses, side);
    }
    if (!lapse) {
        return ok("none");
    }
    std::string lines;
    for (const int line : lapse->lines) {
        if (!lines.empty()) {
            lines += ',';
        }
        lines += line_ends(line);
    }
    // "held none" means that the lapse came without a move that would have held.
    return ok("turn " + std::to_string(lapse->turn) + " " + colour_name(side) + " played " +
              to_text(lapse->played) + " lines " + lines + " held " +
              (lapse->held ? to_text(*lapse->held) : std::string("none")));
}

}  // namespace quillane::engine
