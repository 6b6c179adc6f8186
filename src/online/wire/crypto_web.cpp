// Random bytes and SHA-256 in the page: the browser's own crypto (getRandomValues, and
// SubtleCrypto, which answers later, so the game waits for it as it waits for events).
#include <emscripten.h>

#include <stdexcept>

#include "online/wire/crypto.hpp"

namespace quillane::online {
namespace {

// clang-format off

EM_JS(int, fill_random, (unsigned char* out, int size), {
    if (!globalThis.crypto || !crypto.getRandomValues) {
        return 0;
    }
    // getRandomValues takes at most 64 KiB at a time.
    for (let at = 0; at < size; at += 65536) {
        crypto.getRandomValues(HEAPU8.subarray(out + at, out + Math.min(size, at + 65536)));
    }
    return 1;
});

// SubtleCrypto exists only on a secure page (https, or this computer).
EM_ASYNC_JS(int, digest_sha256, (const char* bytes, int size, unsigned char* out), {
    if (!globalThis.crypto || !crypto.subtle) {
        return 0;
    }
    const digest = await crypto.subtle.digest('SHA-256', HEAPU8.slice(bytes, bytes + size));
    HEAPU8.set(new Uint8Array(digest), out);
    return 1;
});

// clang-format on

}  // namespace

void random_bytes(unsigned char* out, std::size_t size) {
    if (fill_random(out, static_cast<int>(size)) == 0) {
        throw std::runtime_error("no random bytes from the browser");
    }
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, 32> out{};
    if (digest_sha256(bytes.data(), static_cast<int>(bytes.size()), out.data()) == 0) {
        throw std::runtime_error("the browser computes no SHA-256 on a page that is not secure");
    }
    return out;
}

bool same_bytes(const void* a, const void* b, std::size_t size) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    unsigned char differ = 0;
    for (std::size_t i = 0; i < size; ++i) {
        differ = static_cast<unsigned char>(differ | (x[i] ^ y[i]));
    }
    return differ == 0;
}

}  // namespace quillane::online
