// Picture files checked with libpng and libjpeg before SDL_image decodes them (native builds).
#include "game/sdl/picture_check.hpp"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE without including it
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>

namespace quillane {
namespace {

// What the libraries tell about a file, kept in plain C data: the functions that fill it return
// through longjmp on errors, which must not skip any C++ destructor.
struct Header {
    unsigned long width = 0;
    unsigned long height = 0;
    bool cmyk = false;                   // JPEG only: four colour components
    int warnings = 0;                    // JPEG only: damage the decoder stepped over
    char message[JMSG_LENGTH_MAX] = "";  // the error, or else the first warning
};

void png_failed(png_structp png, png_const_charp message) {
    auto* header = static_cast<Header*>(png_get_error_ptr(png));
    std::snprintf(header->message, sizeof header->message, "%s", message);
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {
    // Whatever is wrong enough to matter stops SDL_image's decode later with an error.
}

// Reads a PNG's header chunks (the signature's 8 bytes already read); nothing is decompressed but
// text chunks, whose size libpng caps. False with a message when libpng gives up.
bool read_png_header(std::FILE* file, Header* header) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, header, png_failed, png_warned);
    if (png == nullptr) {
        std::snprintf(header->message, sizeof header->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(header->message, sizeof header->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, SIGNATURE_BYTES);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    Header* header;
};

void jpeg_failed(j_common_ptr jpeg) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    (*jpeg->err->format_message)(jpeg, errors->header->message);
    std::longjmp(errors->jump, 1);
}

// Levels below 0 are warnings: data the decoder could not make sense of and stepped over, such as
// a file that ends early (the rest of the picture comes out grey). Higher levels are trace chatter.
void jpeg_said(j_common_ptr jpeg, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
    if (level < 0 && errors->header->warnings++ == 0) {
        (*jpeg->err->format_message)(jpeg, errors->header->message);
    }
}

bool too_large(unsigned long width, unsigned long height) {
    return width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE;
}

// Reads a JPEG's header and, when its size and colours are acceptable, decodes the whole of it
// for the decoder's warnings. The decode is scaled down eightfold, which leaves out most of the
// work and memory but none of the reading of the compressed data, where damage shows. False with
// a message when libjpeg gives up.
bool read_jpeg(std::FILE* file, Header* header) {
    jpeg_decompress_struct jpeg{};
    JpegErrors errors{};
    errors.header = header;
    jpeg.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_failed;
    errors.manager.emit_message = jpeg_said;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    jpeg_create_decompress(&jpeg);
    jpeg_stdio_src(&jpeg, file);
    jpeg_read_header(&jpeg, TRUE);
    header->width = jpeg.image_width;
    header->height = jpeg.image_height;
    header->cmyk = jpeg.num_components == 4;
    if (!too_large(header->width, header->height) && !header->cmyk) {
        jpeg.scale_num = 1;
        jpeg.scale_denom = 8;
        jpeg.dct_method = JDCT_IFAST;
        jpeg.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&jpeg);
        JSAMPARRAY row =
            (*jpeg.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&jpeg), JPOOL_IMAGE,
                                      jpeg.output_width * jpeg.output_components, 1);
        while (jpeg.output_scanline < jpeg.output_height) {
            jpeg_read_scanlines(&jpeg, row, 1);
        }
        jpeg_finish_decompress(&jpeg);
    }
    jpeg_destroy_decompress(&jpeg);
    return true;
}

std::string size_problem(const Header& header) {
    const std::string bound = std::to_string(MAX_PICTURE_SIDE);
    return "picture is " + std::to_string(header.width) + " × " + std::to_string(header.height) +
           ", larger than " + bound + " × " + bound;
}

PictureCheck check(std::FILE* file) {
    unsigned char signature[SIGNATURE_BYTES] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, file);
    if (got == 0) {
        PictureCheck result;
        result.problem = std::ferror(file) ? std::strerror(errno) : "the file is empty";
        return result;
    }
    PictureCheck result = check_signature(signature, got);
    if (!result.problem.empty()) {
        return result;
    }
    Header header;
    if (result.format == PictureFormat::png) {
        // libpng goes on after the signature, which has been read.
        if (!read_png_header(file, &header)) {
            result.problem = std::string("damaged PNG picture: ") + header.message;
            return result;
        }
    } else {
        std::rewind(file);
        if (!read_jpeg(file, &header)) {
            result.problem = std::string("damaged JPEG picture: ") + header.message;
            return result;
        }
    }
    result.width = static_cast<int>(std::min<unsigned long>(header.width, INT32_MAX));
    result.height = static_cast<int>(std::min<unsigned long>(header.height, INT32_MAX));
    if (too_large(header.width, header.height)) {
        result.problem = size_problem(header);
    } else if (header.cmyk) {
        // SDL_image hands CMYK samples on as if they were red, green, blue and alpha.
        result.problem = "CMYK JPEG pictures are not supported";
    } else if (header.warnings > 0) {
        result.problem = std::string("damaged JPEG picture: ") + header.message;
    }
    return result;
}

}  // namespace

PictureCheck check_picture(std::FILE* file) {
    std::rewind(file);
    PictureCheck result = check(file);
    std::rewind(file);
    return result;
}

}  // namespace quillane
