// A partition's games: the cached copies within their bound and their count, and a game removed
// only while no append of its is on its way.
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

bool Shard::forget(const std::string& id, const std::function<bool()>& remove) {
    if (in_flight.count(id) > 0) {
        return true;  // pressed at this very moment: not untouched after all
    }
    const bool removed = remove();
    cached_ -= games_.erase(id);
    return removed;
}

}  // namespace quillane::referee
