// quillane-arena: matches between the engine's levels and reference players, with a table of
// results.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/player.hpp"
#include "engine/rules.hpp"

namespace engine = quillane::engine;
using engine::Board;
using engine::Move;
using engine::Random;
using engine::Stone;

namespace {

// A player: a name and how it picks a turn.
struct Player {
    std::string name;
    std::function<Move(const Board&, Stone, Random&)> choose;
};

// Sees only what a beginner sees: three of its own tops in a line (places the fourth) and three of
// the opponent's (covers two of them with its stone and a red one). Otherwise a random move.
Move blocker(const Board& board, Stone mover, Random& random) {
    const auto three_in = [&](Stone colour, std::uint16_t line) {
        const unsigned t = board.tops(colour) & line;
        return std::popcount(t) == 3 ? t : 0u;
    };
    for (const std::uint16_t line : engine::LINES) {
        if (three_in(mover, line)) {
            return Move().add(engine::Action::own, __builtin_ctz(line & ~board.tops(mover)));
        }
    }
    for (const std::uint16_t line : engine::LINES) {
        if (const unsigned t = three_in(engine::opponent(mover), line)) {
            const int first = __builtin_ctz(t);
            return Move()
                .add(engine::Action::own, first)
                .add(engine::Action::red, __builtin_ctz(t & ~engine::bit(first)));
        }
    }
    return engine::random_move(board, mover, random);
}

std::vector<Player> all_players(double epsilon) {
    std::vector<Player> players;
    for (auto level : {engine::Level::hard, engine::Level::medium, engine::Level::easy}) {
        players.push_back({engine::level_name(level), [level](const Board& b, Stone m, Random& r) {
                               return engine::choose_move(b, m, level, r);
                           }});
    }
    players.push_back({"random", engine::random_move});
    players.push_back({"blocker", blocker});
    char name[32];
    std::snprintf(name, sizeof name, "eps%.2g", epsilon);
    players.push_back({name, [epsilon](const Board& b, Stone m, Random& r) {
                           return r.chance(epsilon) ? engine::random_move(b, m, r)
                                                    : engine::careful_move(b, m, r);
                       }});
    players.push_back({"careful", engine::careful_move});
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
    long long turns = 0;
    std::vector<double> move_ms;  // the first player's processor time per move
};

// One game, added to the tally from `first`'s side; reaching the cap is a draw.
void play_game(const Player& first, const Player& second, Stone first_colour, int cap,
               Random& random, Tally& tally) {
    engine::Game game;
    int turn = 0;
    for (; turn < cap && game.winner == Stone::none; ++turn) {
        const bool first_moves = game.mover == first_colour;
        const Player& p = first_moves ? first : second;
        const Board board = game.board();
        const double start = thread_cpu_ms();
        const Move move = p.choose(board, game.mover, random);
        const double stop = thread_cpu_ms();
        if (first_moves) {
            tally.move_ms.push_back(stop - start);
        }
        game.play(move);
    }
    tally.turns += turn;
    if (game.winner == Stone::none) {
        ++tally.draws;
    } else if (game.winner == first_colour) {
        ++tally.wins;
        tally.win_turns += turn;
    } else {
        ++tally.losses;
    }
}

void print_row(const std::string& first, const std::string& second, const char* colour, Tally& t) {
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
    std::printf(
        "| %-7s | %-7s | %-5s | %5d | %5d | %5d | %6.1f | %6.1f | %7.3f | %7.2f | %7.2f |\n",
        first.c_str(), second.c_str(), colour, t.wins, t.draws, t.losses,
        t.wins ? double(t.win_turns) / t.wins : 0.0, games ? double(t.turns) / games : 0.0, mean,
        p99, worst);
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr,
                 "usage: quillane-arena [--games N] [--cap TURNS] [--seed N] [--epsilon E]\n"
                 "                      [--match FIRST:SECOND]...\n"
                 "Players: hard, medium, easy, random, blocker, eps (random with probability E,\n"
                 "otherwise careful), careful. Without --match: hard against every player, and\n"
                 "easy and medium against random and hard.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int games = 100;
    int cap = 300;
    unsigned long long seed = 1;
    double epsilon = 0.1;
    std::vector<std::pair<std::string, std::string>> matches;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const char* value = argv[++i];
        char* end = nullptr;
        if (arg == "--games") {
            games = static_cast<int>(std::strtol(value, &end, 10));
        } else if (arg == "--cap") {
            cap = static_cast<int>(std::strtol(value, &end, 10));
        } else if (arg == "--seed") {
            seed = std::strtoull(value, &end, 10);
        } else if (arg == "--epsilon") {
            epsilon = std::strtod(value, &end);
        } else if (arg == "--match") {
            const std::string_view m = value;
            const auto colon = m.find(':');
            if (colon == std::string_view::npos) {
                return usage();
            }
            matches.emplace_back(m.substr(0, colon), m.substr(colon + 1));
            end = const_cast<char*>(value) + m.size();
        } else {
            return usage();
        }
        if (end == value || *end != '\0' || games < 1 || cap < 1 || epsilon < 0 || epsilon > 1) {
            return usage();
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
            matches.emplace_back(level, "hard");
        }
    }
    std::printf(
        "%d games per colour, cap %d turns (a draw), seed %llu; time per move is the\n"
        "first player's processor time\n\n",
        games, cap, seed);
    std::printf(
        "| player | against | as | won | drawn | lost | turns to win | turns | "
        "ms/move mean | p99 | max |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    Random random(seed);
    for (const auto& [a, b] : matches) {
        const Player* first = find(a);
        const Player* second = find(b);
        if (!first || !second) {
            return usage();
        }
        for (const Stone colour : {Stone::black, Stone::white}) {
            Tally tally;
            for (int g = 0; g < games; ++g) {
                play_game(*first, *second, colour, cap, random, tally);
            }
            print_row(first->name, second->name, colour == Stone::black ? "black" : "white", tally);
        }
    }
    return 0;
}
