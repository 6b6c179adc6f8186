// quillane-arena: matches between the engine's levels and reference players, with a table of
// results.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/arena/players.hpp"
#include "engine/player.hpp"
#include "engine/rules.hpp"

namespace engine = quillane::engine;
namespace arena = quillane::arena;
using engine::Board;
using engine::Move;
using engine::Random;
using engine::Stone;

namespace {

// A player: a name and how it picks a turn. A reference player that errs on purpose says when a
// turn was a lapse (`lapsed`); the others leave it false.
struct Player {
    std::string name;
    std::function<Move(const Board&, Stone, Random&, bool& lapsed)> choose;
};

// A player that never lapses, from a plain choice.
template <typename Choose>
std::function<Move(const Board&, Stone, Random&, bool&)> plain(Choose choose) {
    return [choose](const Board& b, Stone m, Random& r, bool&) { return choose(b, m, r); };
}

std::vector<Player> all_players(double epsilon) {
    std::vector<Player> players;
    for (auto level : {engine::Level::hard, engine::Level::medium, engine::Level::easy}) {
        players.push_back(
            {engine::level_name(level), plain([level](const Board& b, Stone m, Random& r) {
                 return engine::choose_move(b, m, level, r);
             })});
    }
    players.push_back({"random", plain(arena::random_move)});
    players.push_back({"blocker", plain(arena::blocker)});
    players.push_back({"beginner", plain(arena::beginner)});
    char name[32];
    std::snprintf(name, sizeof name, "eps%.2g", epsilon);
    players.push_back({name, [epsilon](const Board& b, Stone m, Random& r, bool& lapsed) {
                           return arena::careless_move(b, m, epsilon, r, &lapsed);
                       }});
    players.push_back({"careful", plain(arena::careful_move)});
    return players;
}

// The processor time this thread has used, in milliseconds: on a shared machine, time spent
// waiting for a core would otherwise count as thinking.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Tally {
    int wins = 0, draws = 0, losses = 0;
    long long win_turns = 0;
    double win_turns_squared = 0;  // for the spread of the turns to win
    long long turns = 0;
    // The second player's lapses, and those the first player won from before the second moved
    // again: how quickly an error is punished, with far less chance in it than the game's length.
    int lapses = 0, converted = 0;
    std::vector<double> move_ms;  // the first player's processor time per move
};

// One game, added to the tally from `first`'s side; reaching the cap is a draw.
void play_game(const Player& first, const Player& second, Stone first_colour, int cap,
               Random& random, Tally& tally) {
    engine::Game game;
    int turn = 0;
    bool after_lapse = false;  // the second player's last turn was a lapse
    for (; turn < cap && game.winner == Stone::none; ++turn) {
        const bool first_moves = game.mover == first_colour;
        const Player& p = first_moves ? first : second;
        const Board board = game.board();
        bool lapsed = false;
        const double start = thread_cpu_ms();
        const Move move = p.choose(board, game.mover, random, lapsed);
        const double stop = thread_cpu_ms();
        if (first_moves) {
            tally.move_ms.push_back(stop - start);
        } else {
            after_lapse = lapsed;
            tally.lapses += lapsed ? 1 : 0;
        }
        game.play(move);
    }
    tally.turns += turn;
    if (game.winner == Stone::none) {
        ++tally.draws;
    } else if (game.winner == first_colour) {
        ++tally.wins;
        tally.win_turns += turn;
        tally.win_turns_squared += double(turn) * turn;
        tally.converted += after_lapse ? 1 : 0;
    } else {
        ++tally.losses;
    }
}

// One row of the table, flushed so a long run shows its progress; false when it cannot be written.
bool print_row(const std::string& first, const std::string& second, const char* colour, Tally& t) {
    std::sort(t.move_ms.begin(), t.move_ms.end());
    double mean = 0;
    for (double ms : t.move_ms) {
        mean += ms;
    }
    const std::size_t n = t.move_ms.size();
    mean = n ? mean / n : 0;
    const double p99 = n ? t.move_ms[std::min(n - 1, n * 99 / 100)] : 0;
    const double worst = n ? t.move_ms.back() : 0;
    const int games = t.wins + t.draws + t.losses;
    // The mean turns to win, and half the width of its 95 % confidence interval.
    const double win_mean = t.wins ? double(t.win_turns) / t.wins : 0.0;
    const double win_spread =
        t.wins > 1 ? std::sqrt(std::max(
                         0.0, (t.win_turns_squared - t.wins * win_mean * win_mean) / (t.wins - 1)))
                   : 0.0;
    const double win_margin = t.wins > 1 ? 1.96 * win_spread / std::sqrt(double(t.wins)) : 0.0;
    char lapses[32] = "";
    if (t.lapses > 0) {
        std::snprintf(lapses, sizeof lapses, "%d (%.1f %%)", t.lapses,
                      100.0 * t.converted / t.lapses);
    }
    std::printf(
        "| %-8s | %-8s | %-5s | %5d | %5d | %5d | %6.1f | %4.1f | %6.1f | %-14s | %7.3f | %7.2f "
        "| %7.2f |\n",
        first.c_str(), second.c_str(), colour, t.wins, t.draws, t.losses, win_mean, win_margin,
        games ? double(t.turns) / games : 0.0, lapses, mean, p99, worst);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

const char USAGE[] =
    "usage: quillane-arena [--games N] [--cap TURNS] [--seed N] [--epsilon E]\n"
    "                      [--match FIRST:SECOND]...\n"
    "Players: hard, medium, easy, random, blocker, beginner, eps (random with\n"
    "probability E, otherwise careful), careful. Without --match: hard against every\n"
    "player, and easy and medium against random, beginner and hard.\n";

// One line on standard error saying why the command line was refused; the exit status.
int refuse(const std::string& why) {
    std::fprintf(stderr, "quillane-arena: %s (see --help)\n", why.c_str());
    return 2;
}

// A count from 1 to INT_MAX, the whole of `text`.
std::optional<int> parse_count(std::string_view text) {
    int n = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (fault != std::errc{} || end != text.data() + text.size() || n < 1) {
        return std::nullopt;
    }
    return n;
}

// A probability from 0 to 1, the whole of `text`; "nan" and "inf" are refused.
std::optional<double> parse_probability(std::string_view text) {
    double p = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), p);
    if (fault != std::errc{} || end != text.data() + text.size() || !(p >= 0 && p <= 1)) {
        return std::nullopt;
    }
    return p;
}

// A value as it may be shown in a message: the empty value named, not left as nothing.
std::string shown(std::string_view value) {
    return value.empty() ? std::string("an empty value") : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    int games = 100;
    int cap = 300;
    std::uint64_t seed = 1;
    double epsilon = 0.1;
    std::vector<std::pair<std::string, std::string>> matches;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                std::fputs("quillane-arena: cannot write to standard output\n", stderr);
                return 1;
            }
            return 0;
        }
        if (arg != "--games" && arg != "--cap" && arg != "--seed" && arg != "--epsilon" &&
            arg != "--match") {
            return refuse("unknown argument: " + shown(arg));
        }
        if (i + 1 >= argc) {
            return refuse(std::string(arg) + " needs a value");
        }
        const std::string_view value = argv[++i];
        if (arg == "--games" || arg == "--cap") {
            const auto n = parse_count(value);
            if (!n) {
                return refuse(std::string(arg) + " takes a whole number from 1 to " +
                              std::to_string(std::numeric_limits<int>::max()) + ", not " +
                              shown(value));
            }
            (arg == "--games" ? games : cap) = *n;
        } else if (arg == "--seed") {
            const auto parsed = engine::parse_seed(value);
            if (!parsed) {
                return refuse("--seed takes a whole number from 0 to " +
                              std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", not " +
                              shown(value));
            }
            seed = *parsed;
        } else if (arg == "--epsilon") {
            const auto parsed = parse_probability(value);
            if (!parsed) {
                return refuse("--epsilon takes a number from 0 to 1, not " + shown(value));
            }
            epsilon = *parsed;
        } else {
            const auto colon = value.find(':');
            if (colon == std::string_view::npos) {
                return refuse("--match takes FIRST:SECOND, not " + shown(value));
            }
            matches.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        }
    }
    const std::vector<Player> players = all_players(epsilon);
    const auto find = [&](std::string_view name) -> const Player* {
        for (const Player& p : players) {
            if (p.name == name || (name == "eps" && p.name.rfind("eps", 0) == 0)) {
                return &p;
            }
        }
        return nullptr;
    };
    if (matches.empty()) {
        for (const Player& p : players) {
            matches.emplace_back("hard", p.name);
        }
        for (const char* level : {"medium", "easy"}) {
            matches.emplace_back(level, "random");
            matches.emplace_back(level, "beginner");
            matches.emplace_back(level, "hard");
        }
    }
    for (const auto& [a, b] : matches) {
        for (const std::string& name : {a, b}) {
            if (!find(name)) {
                return refuse("no player called " + shown(name));
            }
        }
    }
    std::printf(
        "%d games per colour, cap %d turns (a draw), seed %llu; time per move is the\n"
        "first player's processor time\n\n",
        games, cap, static_cast<unsigned long long>(seed));
    std::printf(
        "| player | against | as | won | drawn | lost | turns to win | ± (95 %%) | turns | "
        "lapses (won at once) | ms/move mean | p99 | max |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|\n");
    Random random(seed);
    for (const auto& [a, b] : matches) {
        const Player* first = find(a);
        const Player* second = find(b);
        for (const Stone colour : {Stone::black, Stone::white}) {
            Tally tally;
            for (int g = 0; g < games; ++g) {
                play_game(*first, *second, colour, cap, random, tally);
            }
            if (!print_row(first->name, second->name, colour == Stone::black ? "black" : "white",
                           tally)) {
                std::fputs("quillane-arena: cannot write to standard output\n", stderr);
                return 1;
            }
        }
    }
    return 0;
}
