// The next message of a subject through the stream's leader: the JetStream API's request, built
// here since libnats has no call for it (see the header), and its answer read.
#include "referee/leader_read.hpp"

#include <nats/nats.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace quillane::referee {

std::string leader_read_subject(std::string_view stream) {
    return "$JS.API.STREAM.MSG.GET." + std::string(stream);
}

// Asks for the first message on the subject whose sequence is `from` or higher, so a caller moving
// through a record passes the last sequence it has plus one. With messages at 5 and 12, a `from`
// of 6 yields 12.
std::string leader_read_request(std::string_view subject, std::uint64_t from) {
    return nlohmann::json{{"seq", from}, {"next_by_subj", std::string(subject)}}.dump();
}

std::optional<std::string> from_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // Four characters decode to three bytes, so this is the full size before padding is taken off.
    // "QUI=" gives three bytes here, the last a zero from the padding, and is cut to the two bytes
    // "AB" below.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // The decoder counts the padding's bytes as zeros.
    std::size_t size = static_cast<std::size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && size > 0; ++it) {
        --size;
    }
    out.resize(size);
    return out;
}

// The answer has three forms: a string says why the read failed, an empty optional says the
// subject has no further message, and a filled one carries the message.
LeaderAnswer read_leader_answer(std::string_view text) {
    const std::string unreadable = "the stream's leader answered a read with something unreadable";
    // With exceptions turned off, text that is not JSON parses to a discarded value, which fails
    // the object check below like any other non-object.
    const auto answer = nlohmann::json::parse(text, nullptr, false);
    if (!answer.is_object()) {
        return unreadable;
    }
    // Fields of another type than the API's are unreadable too, not a reason to throw.
    const auto field = [](const nlohmann::json& object, const char* name) {
        // A missing field reads as null, so the type checks below cover absent and mistyped fields
        // alike.
        const auto it = object.find(name);
        return it == object.end() ? nlohmann::json() : *it;
    };
    if (const auto error = answer.find("error"); error != answer.end()) {
        if (!error->is_object()) {
            return "cannot read a game's record from the stream's leader: ?";
        }
        const auto code = field(*error, "code");
        // The type is checked first because get throws on a value that is not a number.
        if (code.is_number_integer() && code.get<std::int64_t>() == 404) {
            return std::optional<StoredMessage>();  // nothing further
        }
        const auto description = field(*error, "description");
        return "cannot read a game's record from the stream's leader: " +
               (description.is_string() ? description.get<std::string>() : std::string("?"));
    }
    const auto message = field(answer, "message");
    if (!message.is_object()) {
        return unreadable;
    }
    const auto seq = field(message, "seq");
    const auto data = field(message, "data");
    // An empty body comes with no data at all.
    std::optional<std::string> body;
    if (data.is_null()) {
        body = std::string();
    } else if (data.is_string()) {
        body = from_base64(data.get<std::string>());
    }
    // Data of any other type, or bad base64, has left the body unset. Sequence 0 is refused
    // because stream sequences start at 1.
    if (!body || !seq.is_number_unsigned() || seq.get<std::uint64_t>() == 0) {
        return unreadable;
    }
    return std::optional<StoredMessage>(StoredMessage{seq.get<std::uint64_t>(), std::move(*body)});
}

LeaderAnswer read_from_leader(natsConnection* nc, std::string_view stream, std::string_view subject,
                              std::uint64_t from) {
    const std::string ask = leader_read_request(subject, from);
    natsMsg* reply = nullptr;
    // Blocks the calling thread for up to 2000 milliseconds.
    const natsStatus s = natsConnection_Request(&reply, nc, leader_read_subject(stream).c_str(),
                                                ask.data(), static_cast<int>(ask.size()), 2000);
    if (s != NATS_OK) {
        return std::string("cannot read a game's record from the stream's leader: ") +
               natsStatus_GetText(s);
    }
    // The view points into the reply's own buffer, so the reply may be destroyed only after the
    // answer has been copied out of it.
    LeaderAnswer answer = read_leader_answer(std::string_view(
        natsMsg_GetData(reply), static_cast<std::size_t>(natsMsg_GetDataLength(reply))));
    natsMsg_Destroy(reply);
    return answer;
}

}  // namespace quillane::referee
