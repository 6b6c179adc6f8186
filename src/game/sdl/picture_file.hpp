// Opening a picture file safely: only a regular file, and never waiting.
#pragma once

#include <cstdio>
#include <string>

namespace quillane {

// Opens a picture file to read without ever waiting: a FIFO or a device put in its place would
// otherwise hold the game, its window open, before it could say anything. Only a regular file is
// read, and the check and the decoder read the same open file, so what was checked is what is
// decoded. Null with the reason in `problem` otherwise.
std::FILE* open_picture(const std::string& path, std::string& problem);

}  // namespace quillane
