// Keeping the games' store within bounds: room for new games, and the sweep of untouched games.
#include "referee/store_keeper.hpp"

#include <unordered_set>

namespace quillane::referee {

// A limit of 0 means no limit. The comparison is strict, so a store filled exactly to the share
// takes no new games.
bool room_for_new_games(std::uint64_t used_bytes, std::uint64_t max_bytes) {
    return max_bytes == 0 ||
           static_cast<double>(used_bytes) < NEW_GAMES_UP_TO * static_cast<double>(max_bytes);
}

// Walks the messages from the cursor on. On failure the returned cursor still points at the
// message in hand, so a later call that starts from it tries that message again.
SweepResult sweep(SweptStore& store, const SweepPass& pass, WallClock::time_point now,
                  std::uint64_t cursor, std::size_t budget,
                  const std::function<bool(const std::string&)>& mine) {
    SweepResult result;
    result.cursor = cursor;
    const auto boundary = now - pass.older_than;
    // Each game is looked into once a pass, however many of its messages are old.
    std::unordered_set<std::string> decided;
    // The budget counts messages, not games, and those of other referees' games use it up too.
    while (result.looked < budget) {
        bool failed = false;
        const auto message = store.next(result.cursor, failed);
        if (failed) {
            result.failed = true;
            return result;
        }
        // The first message young enough ends the pass, which relies on the store giving them
        // oldest first.
        if (!message || message->written >= boundary) {
            result.caught_up = true;
            return result;
        }
        ++result.looked;
        if (mine(message->game) && decided.insert(message->game).second) {
            // An old message alone does not condemn a game: one begun long ago but played recently
            // stays.
            const auto last = store.last_written(message->game);
            if (last && *last < boundary) {
                const auto over =
                    pass.finished_too ? std::optional<bool>(false) : store.over(message->game);
                if (!over) {
                    result.failed = true;
                    return result;
                }
                if (!*over) {
                    const Purge purged = store.purge(message->game);
                    if (purged == Purge::refused) {
                        result.failed = true;
                        return result;
                    }
                    result.removed += purged == Purge::removed ? 1 : 0;
                }
            }
        }
        result.cursor = message->seq + 1;
    }
    return result;
}

}  // namespace quillane::referee
