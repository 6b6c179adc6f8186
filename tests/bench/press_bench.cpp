// Benchmarks of one mouse press (click, then check_win) on a busy board, through the fake platform.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include "busy_board.hpp"
#include "game/startup.hpp"

namespace quillane::bench {
namespace {

// A game started on the fake platform and played to the busy board. Button presses write a line
// each to standard output and flush it; that goes to /dev/null here, so the figures include the
// write but not a terminal's speed, and the benchmark's own table stays readable.
class Game {
public:
    Game() : saved_(std::cout.rdbuf(null_.rdbuf())) {
        reset_module_state();
        if (!startup(fake)) {
            throw std::runtime_error("start-up failed on the fake platform");
        }
        auto grid = new_game();
        board = std::move(grid.first);
        centres = grid.second;
        play_busy_board(fake, board, centres);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game() {
        std::cout.rdbuf(saved_);
        platform = nullptr;
    }

    void at(Position p) { press(fake, board, centres, p); }

    testing::FakePlatform fake;
    StackArray board;
    CoordArray centres;

private:
    std::ofstream null_{"/dev/null"};
    std::streambuf* saved_;
};

// The two cells one turn's usual move goes to, and the turn that takes both stones off again, so
// the board comes back to where it was after every seven presses.
const Position PLACE_OWN = cell(1, 0);
const Position PLACE_RED = cell(2, 2);

void take_back(Game& g) {
    g.at(button(END_TURN));
    g.at(button(REMOVE));
    g.at(PLACE_OWN);
    g.at(PLACE_RED);
    g.at(button(END_TURN));
}

double seconds_of(void (*what)(Game&), Game& g) {
    const auto start = std::chrono::steady_clock::now();
    what(g);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole seven-press cycle (two placements, end turn, remove button, two removals, end turn),
// timed by the library: the cost of an average press with nothing but presses in the loop.
void BM_PressTurnCycle(benchmark::State& st) {
    Game g;
    for (auto _ : st) {
        g.at(PLACE_OWN);
        g.at(PLACE_RED);
        take_back(g);
    }
    st.SetItemsProcessed(st.iterations() * 7);
    st.counters["ns_per_press"] =
        benchmark::Counter(static_cast<double>(st.iterations()) * 7,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PressTurnCycle);

// One press on the End turn button: pure button handling, and two End turns restore the state.
void BM_PressEndTurn(benchmark::State& st) {
    Game g;
    for (auto _ : st) {
        g.at(button(END_TURN));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PressEndTurn);

// One press on a cell once the turn's moves are spent: the press only raises the notice, so the
// state stays the same from one press to the next.
void BM_PressOutOfMoves(benchmark::State& st) {
    Game g;
    g.at(PLACE_OWN);
    g.at(PLACE_RED);
    for (auto _ : st) {
        g.at(cell(3, 3));
    }
    if (!state.out_of_moves) {
        st.SkipWithError("the press did not run out of moves");
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PressOutOfMoves);

// One placement on the busy board (the mover's stone or the red one, alternately). Only the
// placement is on the clock; the presses that take the stones back are not. Each timing includes
// one steady_clock read pair (see BM_ClockPair).
void BM_PressPlace(benchmark::State& st) {
    Game g;
    bool second = false;
    for (auto _ : st) {
        if (!second) {
            st.SetIterationTime(seconds_of([](Game& game) { game.at(PLACE_OWN); }, g));
        } else {
            st.SetIterationTime(seconds_of([](Game& game) { game.at(PLACE_RED); }, g));
            take_back(g);  // not timed
        }
        second = !second;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PressPlace)->UseManualTime();

// One removal of a top stone on the busy board, timed alone as above.
void BM_PressRemove(benchmark::State& st) {
    Game g;
    bool second = false;
    for (auto _ : st) {
        if (!second) {
            g.at(PLACE_OWN);  // not timed: a turn's placements and the remove button
            g.at(PLACE_RED);
            g.at(button(END_TURN));
            g.at(button(REMOVE));
            st.SetIterationTime(seconds_of([](Game& game) { game.at(PLACE_OWN); }, g));
        } else {
            st.SetIterationTime(seconds_of([](Game& game) { game.at(PLACE_RED); }, g));
            g.at(button(END_TURN));  // not timed
        }
        second = !second;
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_PressRemove)->UseManualTime();

// What the manual clock itself adds to each timing of the two benchmarks above.
void BM_ClockPair(benchmark::State& st) {
    Game g;
    for (auto _ : st) {
        st.SetIterationTime(seconds_of([](Game&) {}, g));
    }
}
BENCHMARK(BM_ClockPair)->UseManualTime();

}  // namespace
}  // namespace quillane::bench

BENCHMARK_MAIN();
