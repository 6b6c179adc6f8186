// The scene's flat list of pictures by key.
#include "game/scene.hpp"

namespace quillane {

// Stores the image's address, not a copy, so the image must outlive its entry. Keys match by exact
// equality of their real coordinates.
void Scene::put(Position key, const Image& image) {
    for (auto& entry : entries_) {
        if (entry.key == key) {
            entry.image = &image;
            return;
        }
    }
    entries_.push_back({key, &image});
}

bool Scene::remove(Position key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// Hands back the very address given to `put`, which lets callers identify a picture by pointer;
// null when the key is absent.
const Image* Scene::find(Position key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) {
            return entry.image;
        }
    }
    return nullptr;
}

}  // namespace quillane
