// The picture check in the browser: the format told from the file's signature, without libpng or
// libjpeg.
//
// The desktop looks into each picture with libpng and libjpeg before decoding it, since anyone may
// put any file in its images folder. The page's pictures are packaged into it when it is built,
// from the same committed files whose sizes and formats the desktop's tests check, and SDL_image
// decodes them with stb_image: here the check only tells which decoder to use.
#include "game/sdl/picture_check.hpp"

namespace quillane {

PictureCheck check_picture(std::FILE* file) {
    unsigned char head[SIGNATURE_BYTES] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    return check_signature(head, got);
}

}  // namespace quillane
