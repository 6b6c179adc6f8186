// The move list behind std::function, compiled once for callers whose speed does not matter.
#include "engine/move_list_impl.hpp"

namespace quillane::engine {

void for_each_move(const Board& board, Stone mover, const MoveVisitor& visit,
                   std::uint16_t red_cells) {
    for_each_move_inlined(board, mover, visit, red_cells);
}

}  // namespace quillane::engine
