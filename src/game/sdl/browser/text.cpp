// The page draws no words in its frame: it says them in the page itself, where a screen reader and
// the browser's own text settings reach them.
#include "game/sdl/sdl_platform.hpp"

namespace quillane {

struct SdlPlatform::Fonts {};

void SdlPlatform::draw_text(const std::string&, int, int, int, Color) {}

int SdlPlatform::text_width(const std::string&, int) {
    return 0;
}

}  // namespace quillane
