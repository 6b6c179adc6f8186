// The one read of a game's record that libnats does not offer: the next message on a subject from a
// sequence on, as the stream's leader has it. libnats 3.4.1 reads a subject's next message only as
// a direct get (js_DirectGetMsg), which any server's copy answers, a lagging one included; its
// reads through the leader (js_GetMsg, js_GetLastMsg) take an exact sequence or the subject's last
// message, neither of which follows one game's record through a stream shared by every game. So
// this is the JetStream API's own request, $JS.API.STREAM.MSG.GET, built here, whose answer gives
// the message's body in base64.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillane::referee {

struct StoredMessage {
    std::uint64_t seq = 0;
    std::string body;
};

// The request's subject and body for the first message on `subject` at sequence `from` or later.
std::string leader_read_subject(std::string_view stream);
std::string leader_read_request(std::string_view subject, std::uint64_t from);

// The leader's answer: the message; none when there is no further one; or what to log when the
// answer is an error or unreadable.
using LeaderAnswer = std::variant<std::optional<StoredMessage>, std::string>;
LeaderAnswer read_leader_answer(std::string_view answer);

// The request made and answered, within two seconds.
LeaderAnswer read_from_leader(natsConnection* nc, std::string_view stream, std::string_view subject,
                              std::uint64_t from);

// Standard base64, padded; none when it is not.
std::optional<std::string> from_base64(std::string_view text);

}  // namespace quillane::referee
