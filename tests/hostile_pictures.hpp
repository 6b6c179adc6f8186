// Picture files made to hurt a decoder: headers that claim huge sizes, real huge pictures, CMYK.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>  // before jpeglib.h
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace quillane::testing {

inline std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return big_endian(static_cast<std::uint32_t>(data.size())) + body +
           big_endian(static_cast<std::uint32_t>(crc));
}

const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// A PNG whose header claims width × height (8-bit RGBA), followed by a few bytes of pixel data: a
// decoder that believes the header allocates the whole picture first.
inline std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    const std::string header =
        big_endian(width) + big_endian(height) + std::string("\x08\x06\0\0\0", 5);
    const std::string pixels("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);  // zlib of one 0 byte
    return PNG_SIGNATURE + png_chunk("IHDR", header) + png_chunk("IDAT", pixels) +
           png_chunk("IEND", "");
}

// A real, complete PNG of width × height, all zeros: black in 1-bit grey (every row compresses to
// almost nothing, so 30000 × 30000 takes about 110 KB), or transparent in 8-bit RGBA.
inline std::string png_of_zeros(std::uint32_t width, std::uint32_t height, bool rgba = false) {
    const std::string header = big_endian(width) + big_endian(height) +
                               std::string(rgba ? "\x08\x06\0\0\0" : "\x01\0\0\0\0", 5);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        throw std::runtime_error("deflateInit");
    }
    std::vector<Bytef> row(1 + (rgba ? width * 4 : (width + 7) / 8), 0);  // filter byte, pixels
    std::string compressed;
    std::vector<Bytef> out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return PNG_SIGNATURE + png_chunk("IHDR", header) + png_chunk("IDAT", compressed) +
           png_chunk("IEND", "");
}

// A JPEG of width × height in `components` colour channels (1 grey, 3 RGB, 4 CMYK), painted in one
// flat colour.
inline std::string flat_jpeg(int width, int height, int components) {
    jpeg_compress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg.err = jpeg_std_error(&errors);
    jpeg_create_compress(&jpeg);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&jpeg, &buffer, &size);
    jpeg.image_width = static_cast<JDIMENSION>(width);
    jpeg.image_height = static_cast<JDIMENSION>(height);
    jpeg.input_components = components;
    jpeg.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, 90, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width * components));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Grey 120; RGB (120, 160, 200); CMYK (200, 200, 200, 0).
        const std::size_t channel = i % static_cast<std::size_t>(components);
        row[i] =
            static_cast<JSAMPLE>(components == 4 ? (channel == 3 ? 0 : 200) : 120 + channel * 40);
    }
    JSAMPROW rows[] = {row.data()};
    while (jpeg.next_scanline < jpeg.image_height) {
        jpeg_write_scanlines(&jpeg, rows, 1);
    }
    jpeg_finish_compress(&jpeg);
    jpeg_destroy_compress(&jpeg);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// A small real JPEG whose frame header is changed to claim width × height.
inline std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    std::string bytes = flat_jpeg(8, 8, 1);
    const auto frame = bytes.find("\xff\xc0");
    if (frame == std::string::npos) {
        throw std::runtime_error("no baseline frame header");
    }
    // Marker (2), length (2), precision (1), then height and width, two bytes each.
    bytes.replace(frame + 5, 4, big_endian((std::uint32_t{height} << 16) | width));
    return bytes;
}

}  // namespace quillane::testing
