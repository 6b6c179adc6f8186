// Random bytes and SHA-256 on the desktop and the server: the kernel's getrandom and OpenSSL.
#include "online/wire/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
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
    // The digest fetched from OpenSSL's providers once, and a context kept for each thread: the
    // referee hashes a secret at every press, and a one-shot EVP_Digest with EVP_sha256() looks the
    // digest up and makes a context each time, which costs more than the hashing.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(
        EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (md == nullptr || !context || EVP_DigestInit_ex2(context.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1 || size != 32) {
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
