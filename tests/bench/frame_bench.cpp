// Benchmarks of one frame drawn by the SDL platform with the real pictures, beside a floor.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "busy_board.hpp"
#include "game/loop.hpp"
#include "game/sdl/sdl_platform.hpp"
#include "game/startup.hpp"

namespace quillane::bench {
namespace {

// The game started on SDL's headless driver from the source tree (where images/ is), with the
// busy board played through the fake platform's pointer and a press after the turn's moves are
// spent, so the out-of-moves notice is on: the most a frame of play draws.
class Frames {
public:
    Frames() {
        std::streambuf* saved = std::cout.rdbuf(null_.rdbuf());
        state = GameState{};
        assets = Assets{};
        if (!startup(sdl)) {
            throw std::runtime_error("start-up failed: run from a tree with images/");
        }
        auto [board, centres] = new_game();
        testing::FakePlatform fake;
        platform = &fake;
        play_busy_board(fake, board, centres);
        press(fake, board, centres, cell(1, 0));
        press(fake, board, centres, cell(2, 2));
        press(fake, board, centres, cell(3, 3));
        platform = &sdl;
        std::cout.rdbuf(saved);
        if (!state.out_of_moves || state.images.size() != 21) {
            throw std::logic_error("the busy board with the notice did not come out as planned");
        }
        window = sdl.surface();
        wood = SdlPlatform::surface_of(assets.BACKGROUND);
        tan = SDL_MapRGB(window->format, TAN.r, TAN.g, TAN.b);
    }

    // The floor: the same window-wide fill and the same 500 × 500 opaque picture, nothing else.
    void floor() {
        SDL_FillRect(window, nullptr, tan);
        SDL_Rect where{static_cast<int>(GUI_WIDTH), 0, WIDTH, WIDTH};
        SDL_BlitSurface(wood, nullptr, window, &where);
    }

    SdlPlatform sdl;
    SDL_Surface* window = nullptr;
    SDL_Surface* wood = nullptr;
    Uint32 tan = 0;

private:
    std::ofstream null_{"/dev/null"};
};

Frames& frames() {
    static Frames instance;
    return instance;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor is the least a frame could cost: one fill of the window and one copy of the opaque
// board picture, so the ratio of the two shows what the rest of a frame adds.
void BM_Floor(benchmark::State& st) {
    Frames& f = frames();
    for (auto _ : st) {
        f.floor();
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Floor);

// One frame of play as the loop draws it (render, present included). The counter floor_ratio is
// this frame's time over the floor's, both averaged over as many runs in the same process, the
// floor's just after the frame's.
void BM_Frame(benchmark::State& st) {
    Frames& f = frames();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        render();
        benchmark::ClobberMemory();
    }
    const double frame = seconds_since(start);
    const auto floor_start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < st.iterations(); ++i) {
        f.floor();
        benchmark::ClobberMemory();
    }
    const double floor = seconds_since(floor_start);
    st.SetItemsProcessed(st.iterations());
    st.counters["floor_ratio"] = frame / floor;
}
BENCHMARK(BM_Frame);

}  // namespace
}  // namespace quillane::bench

int main(int argc, char** argv) {
    // Headless, and in the source tree so that start-up finds the committed pictures.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (chdir(QUILLANE_SOURCE_DIR) != 0) {
        std::perror(QUILLANE_SOURCE_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    quillane::bench::frames();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quillane::bench::frames().sdl.shut_down();
    quillane::platform = nullptr;
    return 0;
}
