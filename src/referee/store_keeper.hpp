// Keeping the games' store within bounds: how long an untouched game is kept, and the sweep that
// removes those left too long, oldest record messages first. No server here: the referee hands
// the sweep its store, the tests one in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillane::referee {

using WallClock = std::chrono::system_clock;

// How long a game nobody has pressed in is kept: an unfinished one, and a finished one (which can
// still be looked at). Zero keeps them for ever.
struct KeepPolicy {
    std::chrono::seconds unfinished{std::chrono::hours(24 * 30)};
    std::chrono::seconds finished{std::chrono::hours(24 * 365)};
};

// The share of the store's size past which new games are refused, so that the games in progress
// have the rest to finish in.
inline constexpr double NEW_GAMES_UP_TO = 0.9;
bool room_for_new_games(std::uint64_t used_bytes, std::uint64_t max_bytes);

// What became of a game a sweep would remove: removed; left, since it is being played at this very
// moment (it is not untouched after all); or left since the store refused.
enum class Purge : std::uint8_t { removed, in_play, refused };

// What a sweep needs of the store.
class SweptStore {
public:
    virtual ~SweptStore() = default;
    struct Message {
        std::uint64_t seq = 0;
        std::string game;
        WallClock::time_point written;
    };
    // The first record message at stream sequence `from` or later; none at the end, or when the
    // store cannot be read (then `failed` is set).
    virtual std::optional<Message> next(std::uint64_t from, bool& failed) = 0;
    // When the game's last record message was written; none when it has none (or on failure).
    virtual std::optional<WallClock::time_point> last_written(const std::string& game) = 0;
    // Whether the game's record ends in a won line; none when it cannot be read.
    virtual std::optional<bool> over(const std::string& game) = 0;
    // Removes the game's whole record, unless it is being played.
    virtual Purge purge(const std::string& game) = 0;
};

// One pass over the record from `cursor` on: every message written more than `older_than` before
// `now`, at most `budget` of them. A game met there whose last message is as old is removed
// (finished ones only when `finished_too`), if `mine` says this referee looks after it.
struct SweepPass {
    std::chrono::seconds older_than{0};
    bool finished_too = false;
};
struct SweepResult {
    std::uint64_t cursor = 0;  // where the next pass goes on
    std::size_t looked = 0;    // messages looked at
    std::size_t removed = 0;   // games removed (not those found being played)
    bool caught_up = false;    // met a message too young, or the end: nothing older is left
    bool failed = false;       // the store could not be read or written; go on later
};
SweepResult sweep(SweptStore& store, const SweepPass& pass, WallClock::time_point now,
                  std::uint64_t cursor, std::size_t budget,
                  const std::function<bool(const std::string&)>& mine);

}  // namespace quillane::referee
