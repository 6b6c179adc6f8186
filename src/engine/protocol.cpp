// The engine's text protocol: parsing commands, keeping the game, writing replies.
#include "engine/protocol.hpp"

#include "engine/advice.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace quillane::engine {
namespace {

// The stones of a pile showboard writes on one line, so that a pile of any height reaches a
// controller in lines it can read.
constexpr std::size_t STONES_PER_LINE = 32;

// Any number of arguments.
constexpr std::size_t MANY = std::numeric_limits<std::size_t>::max();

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

std::string ok(std::string_view text = {}) {
    return text.empty() ? "=" : "= " + std::string(text);
}
std::string error(std::string_view text) {
    return "? " + std::string(text);
}

const char* colour_name(Stone s) {
    return s == Stone::black ? "black" : "white";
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

std::string game_over(const Game& game) {
    return "the game is over: " + std::string(colour_name(game.winner)) + " has won";
}

// Why a move cannot be played now, or nothing when it can.
std::string refusal(const Game& game, std::string_view text, const std::optional<Move>& move) {
    if (!move) {
        return "not a move: " + shown(text) +
               " (try \"ob2,rc3\", \"ra1,rb1,rc1\", \"xa1,xd4\" or \"pass\")";
    }
    if (game.winner != Stone::none) {
        return game_over(game);
    }
    return {};
}

}  // namespace

std::span<const Session::Command> Session::commands() {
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
        {"review", "[black|white]", 0, 1, &Session::review,
         "the first turn that left the other side a win, and one that would have held"},
        {"quit", "", 0, 0, &Session::quit, "the end of the conversation"},
    };
    return TABLE;
}

std::string Session::handle(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() > MAX_LINE) {
        return error("line too long");
    }
    const auto args = words(line);
    if (args.empty() || args[0][0] == '#') {
        return {};
    }
    const std::string_view word = args[0];
    const Args rest(args.begin() + 1, args.end());
    for (const Command& command : commands()) {
        if (word == command.name) {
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
        usage.resize(std::max<std::size_t>(usage.size() + 2, 38), ' ');
        text += usage + std::string(command.help);
    }
    return text;
}

std::string Session::newgame(const Args&) {
    game_ = Game{};
    history_.clear();
    return ok();
}

std::string Session::seed(const Args& args) {
    const auto seed = parse_seed(args[0]);
    if (!seed) {
        return error("not a seed (a whole number from 0 to 18446744073709551615): " +
                     shown(args[0]));
    }
    random_ = Random(*seed);
    return ok();
}

std::string Session::quit(const Args&) {
    finished_ = true;
    return ok();
}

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
        if (const std::string why = refusal(game, args[i], move); !why.empty()) {
            return error("turn " + std::to_string(i - first + 1) + ": " + why);
        }
        game.play(*move);
        history.push_back(*move);
    }
    game_ = std::move(game);
    history_ = std::move(history);
    return ok();
}

std::string Session::play(const Args& args) {
    const std::string_view text = args[0];
    const auto move = parse_move(text);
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
    if (game_.winner != Stone::none) {
        return error(game_over(game_));
    }
    const Move move = choose_move(game_.board(), game_.mover, level, random_);
    game_.play(move);
    history_.push_back(move);
    return ok(to_text(move));
}

std::string Session::showboard(const Args&) {
    // Each cell: its top and how many stones its pile holds, in columns as wide as the widest.
    std::array<std::string, CELLS> cells;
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
        for (std::size_t from = 0; from < pile.size(); from += STONES_PER_LINE) {
            out += cell_name(c) + ":";
            for (std::size_t i = from; i < std::min(pile.size(), from + STONES_PER_LINE); ++i) {
                out += ' ';
                out += letter(pile[i]);
            }
            out += '\n';
        }
    }
    out += "turn " + std::to_string(history_.size() + 1) + ", ";
    out += game_.winner != Stone::none ? std::string(colour_name(game_.winner)) + " has won"
                                       : std::string(colour_name(game_.mover)) + " to move";
    return out;
}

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
    } else if (game_.winner == Stone::none) {
        return error("the game is not over: name a side (review black or review white)");
    } else {
        side = opponent(game_.winner);
    }
    const auto lapse = first_lapse(history_, side);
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
    return ok("turn " + std::to_string(lapse->turn) + " " + colour_name(side) + " played " +
              to_text(lapse->played) + " lines " + lines + " held " +
              (lapse->held ? to_text(*lapse->held) : std::string("none")));
}

}  // namespace quillane::engine
