// The random bytes and the hash the wire is made from, each target with its own source of them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillane::online {

// Fills `out` with bytes from the system's cryptographic random source. Throws std::runtime_error
// when there is none.
void random_bytes(unsigned char* out, std::size_t size);

// The SHA-256 digest of `bytes`. Throws std::runtime_error when it cannot be computed.
std::array<unsigned char, 32> sha256(std::string_view bytes);

// Whether two runs of bytes are equal, taking as long whatever they hold.
bool same_bytes(const void* a, const void* b, std::size_t size);

}  // namespace quillane::online
