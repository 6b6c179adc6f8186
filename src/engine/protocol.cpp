// The engine's text protocol: parsing commands, keeping the game, writing replies.
#include "engine/protocol.hpp"

namespace quillane::engine {
namespace {

constexpr std::string_view COMMANDS[] = {
    "name",    "version", "protocol_version", "list_commands", "newgame", "position", "play",
    "genmove", "seed",    "showboard",        "quit",
};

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
    const std::string_view command = args[0];
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    const bool no_args = rest.empty();
    if (command == "name" && no_args) {
        return ok("quillane-engine");
    }
    if (command == "version" && no_args) {
        return ok(version_);
    }
    if (command == "protocol_version" && no_args) {
        return ok("1");
    }
    if (command == "list_commands" && no_args) {
        std::string list;
        for (const auto name : COMMANDS) {
            list += list.empty() ? "" : "\n";
            list += name;
        }
        return ok(list);
    }
    if (command == "newgame" && no_args) {
        game_ = Game{};
        history_.clear();
        return ok();
    }
    if (command == "position") {
        return position(rest);
    }
    if (command == "play" && rest.size() == 1) {
        return play(rest[0]);
    }
    if (command == "genmove") {
        return genmove(rest);
    }
    if (command == "seed" && rest.size() == 1) {
        const auto seed = parse_seed(rest[0]);
        if (!seed) {
            return error("not a seed (a whole number from 0 to 18446744073709551615): " +
                         shown(rest[0]));
        }
        random_ = Random(*seed);
        return ok();
    }
    if (command == "showboard" && no_args) {
        return showboard();
    }
    if (command == "quit" && no_args) {
        finished_ = true;
        return ok();
    }
    for (const auto name : COMMANDS) {
        if (command == name) {
            return error("wrong arguments for " + std::string(name));
        }
    }
    return error("unknown command: " + shown(command));
}

std::string Session::position(const std::vector<std::string_view>& args) {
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

std::string Session::play(std::string_view text) {
    const auto move = parse_move(text);
    if (const std::string why = refusal(game_, text, move); !why.empty()) {
        return error(why);
    }
    game_.play(*move);
    history_.push_back(*move);
    return ok();
}

std::string Session::genmove(const std::vector<std::string_view>& args) {
    Level level = Level::hard;
    if (args.size() > 1) {
        return error("wrong arguments for genmove");
    }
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

std::string Session::showboard() const {
    // Each cell: its top and how many stones its pile holds.
    std::string out = "=\n   a    b    c    d\n";
    for (int row = 0; row < 4; ++row) {
        std::string text(1, static_cast<char>('1' + row));
        for (int column = 0; column < 4; ++column) {
            const int c = row * 4 + column;
            std::string cell(1, letter(game_.top(c)));
            if (!game_.piles[c].empty()) {
                cell += std::to_string(game_.piles[c].size());
            }
            text += "  " + cell;
            text.append(cell.size() < 3 ? 3 - cell.size() : 0, ' ');
        }
        while (text.back() == ' ') {
            text.pop_back();
        }
        out += text + '\n';
    }
    for (int c = 0; c < CELLS; ++c) {
        if (!game_.piles[c].empty()) {
            out += cell_name(c) + ":";
            for (const Stone s : game_.piles[c]) {
                out += ' ';
                out += letter(s);
            }
            out += '\n';
        }
    }
    out += "turn " + std::to_string(history_.size() + 1) + ", ";
    out += game_.winner != Stone::none ? std::string(colour_name(game_.winner)) + " has won"
                                       : std::string(colour_name(game_.mover)) + " to move";
    return out;
}

}  // namespace quillane::engine
