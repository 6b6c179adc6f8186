// Looks into a picture file before it is decoded: its format, its size, and whether it is whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillane {

// The largest width and height a picture may have. The game shows nothing larger than its board,
// and a file of a few dozen bytes can claim 65535 × 65535, which decodes into gigabytes; anything
// above this bound is refused before a single pixel is decoded. An accepted picture is decoded
// whole and converted before it is scaled down: the bound keeps that within reason (the README
// gives the figures).
constexpr int MAX_PICTURE_SIDE = 2048;

enum class PictureFormat { png, jpeg };

struct PictureCheck {
    std::string problem;  // why the picture must not be decoded; empty when it may be
    PictureFormat format = PictureFormat::png;
    int width = 0;  // as its header says; 0 when unknown
    int height = 0;
};

// How many of a file's first bytes check_signature looks at.
constexpr std::size_t SIGNATURE_BYTES = 8;

// The format a picture's first bytes (`size` of them, at most SIGNATURE_BYTES) announce: PNG's
// signature, or the marker every JPEG file starts with; a problem for anything else. Its size is
// left unknown.
inline PictureCheck check_signature(const unsigned char* head, std::size_t size) {
    static constexpr unsigned char PNG_SIGNATURE[SIGNATURE_BYTES] = {0x89, 'P',  'N',  'G',
                                                                     '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char JPEG_START[] = {0xff, 0xd8, 0xff};
    PictureCheck check;
    if (size >= sizeof PNG_SIGNATURE &&
        std::memcmp(head, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        check.format = PictureFormat::png;
    } else if (size >= sizeof JPEG_START && std::memcmp(head, JPEG_START, sizeof JPEG_START) == 0) {
        check.format = PictureFormat::jpeg;
    } else {
        check.problem = "not a PNG or JPEG picture";
    }
    return check;
}

// Reads the picture in `file`, an open regular file, from its start: only PNG and JPEG pictures of
// at most MAX_PICTURE_SIDE a side pass, and a JPEG only when it is complete and undamaged and not
// in CMYK, whose colours the decoder gets wrong. Leaves the file at its start again.
PictureCheck check_picture(std::FILE* file);

}  // namespace quillane
