// Random bytes and SHA-256 on the desktop and the server: the kernel's getrandom and OpenSSL.
#include "online/wire/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillane::online {

void random_bytes(unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("no random bytes from the system: ") +
                                     std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != 32) {
        throw std::runtime_error("SHA-256 failed");
    }
    std::array<unsigned char, 32> out{};
    std::memcpy(out.data(), digest.data(), out.size());
    return out;
}

bool same_bytes(const void* a, const void* b, std::size_t size) {
    return CRYPTO_memcmp(a, b, size) == 0;
}

}  // namespace quillane::online
