// The engine's speed: move lists (resulting boards a second), the win test over them, a hard move.
#include <benchmark/benchmark.h>

#include "engine/arena/players.hpp"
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

void BM_MovesEmptyBoard(benchmark::State& state) {
    const Board board;
    std::int64_t boards = 0;
    for (auto _ : state) {
        for_each_move(board, Stone::black, [&](const Move&, const Board& after) {
            benchmark::DoNotOptimize(after);
            ++boards;
        });
    }
    state.counters["boards/s"] = benchmark::Counter(double(boards), benchmark::Counter::kIsRate);
    state.counters["boards"] = double(boards) / double(state.iterations());
}
BENCHMARK(BM_MovesEmptyBoard);

void BM_MovesBusyBoard(benchmark::State& state) {
    const Game game = busy_game();
    const Board board = game.board();
    std::int64_t boards = 0;
    for (auto _ : state) {
        for_each_move(board, game.mover, [&](const Move&, const Board& after) {
            benchmark::DoNotOptimize(after);
            ++boards;
        });
    }
    state.counters["boards/s"] = benchmark::Counter(double(boards), benchmark::Counter::kIsRate);
    state.counters["boards"] = double(boards) / double(state.iterations());
}
BENCHMARK(BM_MovesBusyBoard);

// Every resulting board judged as the levels judge it: won line, and can the opponent win next.
void BM_MovesAndSafetyBusyBoard(benchmark::State& state) {
    const Game game = busy_game();
    const Board board = game.board();
    std::int64_t boards = 0;
    std::int64_t safe = 0;
    for (auto _ : state) {
        for_each_move(board, game.mover, [&](const Move& m, const Board& after) {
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

}  // namespace

BENCHMARK_MAIN();
