// A partition's games: the cached copies within their bound and their count, and a game removed
// only while none of its requests is under way.
#include "referee/shard.hpp"

namespace quillane::referee {

Game& Shard::cached(const std::string& id) {
    auto it = games_.find(id);
    if (it != games_.end()) {
        return *it->second;
    }
    // The cache is only a cache: full, it starts again from the record.
    if (games_.size() >= most_) {
        cached_ -= games_.size();
        games_.clear();
    }
    cached_ += 1;
    return *games_.emplace(id, std::make_unique<Game>()).first->second;
}

std::vector<std::string> Shard::unanswered_since(
    std::chrono::steady_clock::time_point before) const {
    std::vector<std::string> late;
    for (const auto& [id, flight] : in_flight) {
        if (flight.since < before) {
            late.push_back(id);
        }
    }
    return late;
}

Purge Shard::forget(const std::string& id, const std::function<bool()>& remove) {
    // Pressed at this very moment: not untouched after all.
    if (in_play(id)) {
        return Purge::in_play;
    }
    const bool removed = remove();
    cached_ -= games_.erase(id);
    return removed ? Purge::removed : Purge::refused;
}

}  // namespace quillane::referee
