// The games' records in the JetStream stream, read and appended over the referee's connection: what
// the judgement reads (RecordReader), the appends it asks for, and what a sweep looks at and
// removes.
#pragma once

#include <nats/nats.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "referee/judge.hpp"
#include "referee/store_keeper.hpp"

namespace quillane::referee {

// How long an append may go unanswered before the request is refused as unwritten (the append may
// still have been made: the record, read again, says).
inline constexpr std::int64_t APPEND_WAIT_MS = 5000;

class Records final : public RecordReader {
public:
    // The connection and its JetStream context, from start until stop.
    void open(natsConnection* nc, jsCtx* js) {
        nc_ = nc;
        js_ = js;
    }

    // Direct gets, which any server's copy answers; through the stream's leader for Copy::leader.
    bool refresh(const std::string& id, Game& game, Copy copy) override;

    // Sends the step's record message expecting its last sequence, without waiting: the server's
    // answer comes to the JetStream context's acknowledgement handler with the message sent, whose
    // address this returns; null when it could not be sent. No answer in APPEND_WAIT_MS is the
    // caller's to give up on (the client library's own wait would answer every append a second
    // time once its wait is over, answered or not: libnats 3.4.1, fixed in 3.11).
    const natsMsg* append(const std::string& id, const Step& step);
    // Lets go of every append the client library still holds: only once each unanswered one has
    // been given up on, and while no other can go out.
    void drop_unanswered();
    // Makes an agreed rematch's game, waiting for the server's answer.
    void create(const std::string& id, const online::Record& first);
    // Waits (bounded) for the answers of the appends on their way.
    void wait_for_appends();

    // For the sweeps: the first record message of any game at `from` or later; when a game's
    // record was last written; and the whole record removed.
    std::optional<SweptStore::Message> next(std::uint64_t from, bool& failed);
    std::optional<WallClock::time_point> last_written(const std::string& game);
    bool purge(const std::string& game);

private:
    bool refresh_from_leader(const std::string& id, Game& game);
    // Adds one record message to a game being read: false when the reading must stop there.
    bool take(const std::string& id, Game& game, std::string_view text, std::uint64_t seq);

    natsConnection* nc_ = nullptr;
    jsCtx* js_ = nullptr;
};

}  // namespace quillane::referee
