// The engine's speed: move lists (resulting boards a second), the win test over them, and the
// levels' moves, on a busy board and over positions from games.
// The lists go through the inlined generator the levels use; one also through for_each_move's
// std::function, to show what that entry costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/arena/players.hpp"
#include "engine/move_list_impl.hpp"
#include "engine/player.hpp"
#include "engine/rules.hpp"

namespace {

using namespace quillane::engine;

// A board from the middle of a game: twelve turns of the levels against each other, from a
// fixed seed, so every cell holds stones of every kind and removals have much to choose from.
Game busy_game() {
    Game game;
    Random random(3);
    for (int turn = 0; turn < 12 && game.winner == Stone::none; ++turn) {
        game.play(quillane::arena::careful_move(game.board(), game.mover, random));
    }
    return game;
}

// Lists the moves over and over with a visitor that only keeps each board, through `list`.
template <typename List>
void bare_list(benchmark::State& state, const Board& board, Stone mover, List list) {
    std::int64_t boards = 0;
    for (auto _ : state) {
        list(board, mover, [&](const Move&, const Board& after) {
            benchmark::DoNotOptimize(after);
            ++boards;
        });
    }
    state.counters["boards/s"] = benchmark::Counter(double(boards), benchmark::Counter::kIsRate);
    state.counters["boards"] = double(boards) / double(state.iterations());
}

const auto inlined = [](const Board& board, Stone mover, const auto& visit) {
    for_each_move_inlined(board, mover, visit);
};
const auto through_function = [](const Board& board, Stone mover, const auto& visit) {
    for_each_move(board, mover, visit);
};

void BM_MovesEmptyBoard(benchmark::State& state) {
    bare_list(state, Board{}, Stone::black, inlined);
}
BENCHMARK(BM_MovesEmptyBoard);

void BM_MovesBusyBoard(benchmark::State& state) {
    const Game game = busy_game();
    bare_list(state, game.board(), game.mover, inlined);
}
BENCHMARK(BM_MovesBusyBoard);

void BM_MovesBusyBoardFunction(benchmark::State& state) {
    const Game game = busy_game();
    bare_list(state, game.board(), game.mover, through_function);
}
BENCHMARK(BM_MovesBusyBoardFunction);

// Every resulting board judged as the levels judge it: won line, and can the opponent win next.
void BM_MovesAndSafetyBusyBoard(benchmark::State& state) {
    const Game game = busy_game();
    const Board board = game.board();
    std::int64_t boards = 0;
    std::int64_t safe = 0;
    for (auto _ : state) {
        for_each_move_inlined(board, game.mover, [&](const Move& m, const Board& after) {
            safe += is_safe(m, after, game.mover) ? 1 : 0;
            ++boards;
        });
    }
    benchmark::DoNotOptimize(safe);
    state.counters["boards/s"] = benchmark::Counter(double(boards), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovesAndSafetyBusyBoard);

void BM_HardMoveBusyBoard(benchmark::State& state) {
    const Game game = busy_game();
    const Board board = game.board();
    Random random(5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(choose_move(board, game.mover, Level::hard, random));
    }
}
BENCHMARK(BM_HardMoveBusyBoard)->Unit(benchmark::kMicrosecond);

// Positions a game against the computer goes through: the first 30 turns of games between two
// careful players that lapse one turn in ten, from a fixed seed, whichever side is to move and
// leaving out those already won. They do not depend on the levels, so a change to a level is timed
// on the same positions.
std::vector<Game> game_positions() {
    std::vector<Game> positions;
    Random random(21);
    for (int g = 0; g < 20; ++g) {
        Game game;
        for (int turn = 0; turn < 30 && game.winner == Stone::none; ++turn) {
            positions.push_back(game);
            game.play(quillane::arena::careless_move(game.board(), game.mover, 0.1, random));
        }
    }
    return positions;
}

// One move at a level, on average over those positions.
void level_over_games(benchmark::State& state, Level level) {
    const std::vector<Game> positions = game_positions();
    Random random(5);
    for (auto _ : state) {
        for (const Game& game : positions) {
            benchmark::DoNotOptimize(choose_move(game.board(), game.mover, level, random));
        }
    }
    state.counters["positions"] = double(positions.size());
    state.counters["per move"] =
        benchmark::Counter(double(state.iterations()) * double(positions.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HardMoveInGames(benchmark::State& state) {
    level_over_games(state, Level::hard);
}
BENCHMARK(BM_HardMoveInGames)->Unit(benchmark::kMillisecond);

void BM_MediumMoveInGames(benchmark::State& state) {
    level_over_games(state, Level::medium);
}
BENCHMARK(BM_MediumMoveInGames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
