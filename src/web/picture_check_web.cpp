// The picture check in the browser: the format told from the file's signature, without libpng or
// libjpeg.
//
// The desktop looks into each picture with libpng and libjpeg before decoding it, since anyone may
// put any file in its images folder. The page's pictures are packaged into it when it is built,
// from the same committed files whose sizes and formats the desktop's tests check, and SDL_image
// decodes them with stb_image: here the check only tells which decoder to use.
#include <cstring>

#include "picture_check.hpp"

namespace quillane {

PictureCheck check_picture(std::FILE* file) {
    static constexpr unsigned char PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char JPEG_START[] = {0xff, 0xd8, 0xff};
    unsigned char head[sizeof PNG_SIGNATURE] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    PictureCheck check;
    if (got == sizeof PNG_SIGNATURE && std::memcmp(head, PNG_SIGNATURE, got) == 0) {
        check.format = PictureFormat::png;
    } else if (got >= sizeof JPEG_START && std::memcmp(head, JPEG_START, sizeof JPEG_START) == 0) {
        check.format = PictureFormat::jpeg;
    } else {
        check.problem = "not a PNG or JPEG picture";
    }
    return check;
}

}  // namespace quillane
