// The module-wide state's one definition.
#include "game/state.hpp"

namespace quillane {

Platform* platform = nullptr;
Assets assets;
GameState state;
Focus focus;

void reset_module_state() {
    platform = nullptr;
    assets = Assets{};
    state = GameState{};
    focus = Focus{};
}

}  // namespace quillane
