// Writes one hostile picture file, for the end-to-end tests and tools/measure-pictures.
// Usage: make_picture KIND WIDTH HEIGHT FILE, where KIND is one of
//   png-claiming   a 59-byte PNG whose header claims WIDTH × HEIGHT
//   png-zeros      a real, complete black PNG of WIDTH × HEIGHT (30000 × 30000 takes 110 KB)
//   png-rgba       a real, complete transparent RGBA PNG of WIDTH × HEIGHT
//   jpeg-claiming  a small JPEG whose frame header claims WIDTH × HEIGHT
//   jpeg-cmyk      a CMYK JPEG of WIDTH × HEIGHT
//   jpeg-rgb       an ordinary JPEG of WIDTH × HEIGHT
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "hostile_pictures.hpp"

int main(int argc, char** argv) {
    using namespace quillane::testing;
    if (argc != 5) {
        std::cerr << "usage: make_picture KIND WIDTH HEIGHT FILE\n";
        return 2;
    }
    const std::string kind = argv[1];
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::string bytes;
    if (kind == "png-claiming") {
        bytes = png_claiming(width, height);
    } else if (kind == "png-zeros" || kind == "png-rgba") {
        bytes = png_of_zeros(width, height, kind == "png-rgba");
    } else if (kind == "jpeg-claiming") {
        bytes =
            jpeg_claiming(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    } else if (kind == "jpeg-cmyk" || kind == "jpeg-rgb") {
        bytes = flat_jpeg(static_cast<int>(width), static_cast<int>(height),
                          kind == "jpeg-cmyk" ? 4 : 3);
    } else {
        std::cerr << "make_picture: unknown kind " << kind << "\n";
        return 2;
    }
    std::ofstream out(argv[4], std::ios::binary);
    out << bytes;
    out.close();
    if (!out) {
        std::cerr << "make_picture: cannot write " << argv[4] << "\n";
        return 1;
    }
    return 0;
}
