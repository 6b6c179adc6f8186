// The computer opponent at the window: the glue between the game's board and presses and the
// engine.
#include "game/computer.hpp"

#include <algorithm>

#include "game/layout.hpp"

namespace quillane {

// Turns the window's piles into the engine's board and the engine's chosen move into timed clicks.
// A pass of the play loop asks for the wait, then for a due press; both calls start a turn when it
// becomes the computer's and mark it over when it no longer is. The move is chosen once, at the
// turn's first due press, and then handed out press by press.
engine::Board engine_board(const StackArray& stack_array) {
    engine::Board board;
    for (int c = 0; c < engine::CELLS; ++c) {
        // The top sixteen stones, top first, then pushed bottom first.
        std::vector<engine::Stone> top;
        // Cell 6 is row 1, column 2. Stones below the sixteenth are left out.
        for (auto node = stack_array[c / ROWS][c % ROWS].get_front(); node && top.size() < 16;
             node = node->get_next()) {
            const std::string& colour = node->get_data();
            top.push_back(colour == "black"   ? engine::Stone::black
                          : colour == "white" ? engine::Stone::white
                                              : engine::Stone::red);
        }
        for (auto it = top.rbegin(); it != top.rend(); ++it) {
            board.push(c, *it);
        }
    }
    return board;
}

engine::Header record_header(std::optional<bool> computer_plays_black, engine::Level level) {
    engine::Header header;
    header.date = engine::date_now();
    if (computer_plays_black) {
        // Indexed by the level's numeric value, so the order must match engine::Level.
        const char* levels[] = {"easy", "medium", "hard"};
        const std::string computer =
            std::string("computer (") + levels[static_cast<int>(level)] + ")";
        (*computer_plays_black ? header.black : header.white) = computer;
    }
    return header;
}

ComputerPlayer::ComputerPlayer(bool plays_black, engine::Level level, std::uint64_t seed,
                               Clock clock, std::chrono::milliseconds pace)
    : plays_black_(plays_black),
      level_(level),
      random_(seed),
      clock_(std::move(clock)),
      pace_(pace) {}

bool ComputerPlayer::has_turn() const {
    return state.run && state.x_turn == plays_black_;
}

void ComputerPlayer::begin_turn_if_new() {
    if (!in_turn_) {
        in_turn_ = true;
        due_ = clock_() + pace_;
        // A win can end a turn with presses still queued; they must not leak into the next one.
        presses_.clear();
    }
}

int ComputerPlayer::wait_ms() {
    if (!has_turn()) {
        in_turn_ = false;
        return WAIT_FOREVER;
    }
    begin_turn_if_new();
    // Rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0 and spin until due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - clock_());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::optional<Position> ComputerPlayer::press_due(const StackArray& stack_array,
                                                  const CoordArray& coord_array) {
    if (!has_turn()) {
        in_turn_ = false;
        return std::nullopt;
    }
    begin_turn_if_new();
    const auto now = clock_();
    if (now < due_) {
        return std::nullopt;
    }
    if (presses_.empty()) {
        const engine::Stone me = plays_black_ ? engine::Stone::black : engine::Stone::white;
        const engine::Move move =
            engine::choose_move(engine_board(stack_array), me, level_, random_);
        for (const engine::Press p : engine::presses(move)) {
            // Inserting at the front reverses the order, so A, B, C is stored C, B, A and pop_back
            // yields A first.
            presses_.insert(presses_.begin(), press_position(p, coord_array));
        }
    }
    const Position next = presses_.back();
    presses_.pop_back();
    // Counted from now, not from the old due time, so a late pass doesn't bunch the following
    // presses.
    due_ = now + pace_;
    return next;
}

}  // namespace quillane
