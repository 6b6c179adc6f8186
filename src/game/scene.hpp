// The scene: what each frame draws, pictures keyed by their centre.
#pragma once

#include <cstddef>
#include <vector>

#include "game/platform.hpp"

namespace quillane {

// Pictures are drawn in insertion order. Putting under a present key replaces the picture in
// place; removing a key and putting it again moves it last. It never holds more than a couple of
// dozen entries, so a flat list beats any tree or hash.
class Scene {
public:
    struct Entry {
        Position key;
        const Image* image;
    };

    void put(Position key, const Image& image);
    bool remove(Position key);  // false when there was no entry under the key
    const Image* find(Position key) const;
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }

private:
    std::vector<Entry> entries_;
};

}  // namespace quillane
