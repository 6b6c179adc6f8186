// The engine's source of chance: a small seeded generator the caller owns and passes in.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillane::engine {

// SplitMix64: the same numbers from the same seed on every platform and standard library, which
// std::uniform_int_distribution does not promise.
class Random {
public:
    explicit Random(std::uint64_t seed = 0) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number from 0 to n - 1 (n > 0), by Lemire's multiply-and-shift; the bias for the
    // small n used here is below 2^-32.
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // True with probability p.
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1p-53 < p; }

private:
    std::uint64_t state_;
};

// A seed as written by a person: the whole of `text` a whole number from 0 to 2^64 - 1.
inline std::optional<std::uint64_t> parse_seed(std::string_view text) {
    std::uint64_t seed = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seed);
    if (fault != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return seed;
}

}  // namespace quillane::engine
