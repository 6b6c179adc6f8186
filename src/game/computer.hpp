// The computer opponent at the window: plays its turns through click, one press at a time, paced.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/player.hpp"
#include "engine/record.hpp"
#include "game/autoplayer.hpp"
#include "game/clock.hpp"
#include "game/platform.hpp"
#include "game/state.hpp"

namespace quillane {

// Plays one colour. On its turn it looks at the board, lets the engine choose a move, and presses
// as a person would: the mode button when the move needs one, the cells, then End turn, one press
// every `pace` (the first one `pace` after its turn begins), so a person can follow.
class ComputerPlayer final : public Autoplayer {
public:
    using Clock = quillane::Clock;

    ComputerPlayer(bool plays_black, engine::Level level, std::uint64_t seed,
                   Clock clock = std::chrono::steady_clock::now,
                   std::chrono::milliseconds pace = std::chrono::milliseconds(400));

    bool has_turn() const override;
    bool tells_turn_whole() const override { return true; }
    int wait_ms() override;
    std::optional<Position> press_due(const StackArray& stack_array,
                                      const CoordArray& coord_array) override;

private:
    void begin_turn_if_new();

    bool plays_black_;
    engine::Level level_;
    engine::Random random_;
    Clock clock_;
    std::chrono::milliseconds pace_;
    bool in_turn_ = false;  // a turn of its own has begun and is being played
    std::chrono::steady_clock::time_point due_;
    std::vector<Position> presses_;  // the rest of this turn's presses, next one last
};

// The header of the record of a game at this screen begun now: who plays each colour (a player,
// or, when `computer_plays_black` is given, the computer at its level).
engine::Header record_header(std::optional<bool> computer_plays_black, engine::Level level);

// The engine's view of the game's board: every pile's top sixteen stones.
engine::Board engine_board(const StackArray& stack_array);

}  // namespace quillane
