// libFuzzer harness for the engine's text protocol: any bytes, split into lines, must each get a
// well-formed reply; a malformed reply aborts, so the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quillane::engine::Session session("fuzz");
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty() && !session.finished()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        const std::string reply = session.handle(line);
        if (!reply.empty() && reply != "=" && reply.rfind("= ", 0) != 0 &&
            reply.rfind("=\n", 0) != 0 && reply.rfind("? ", 0) != 0) {
            std::abort();
        }
        for (const char c : reply) {
            if (c != '\n' && (c < 0x20 || c > 0x7e)) {
                std::abort();
            }
        }
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    return 0;
}
