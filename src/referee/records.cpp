// The games' records read and appended: direct gets from any copy, reads through the stream's
// leader (leader_read.*), appends that expect the record's last sequence so that racing referees
// never both win.
#include "referee/records.hpp"

#include <nats/nats.h>

#include "online/nats/connect.hpp"
#include "referee/leader_read.hpp"
#include "referee/log.hpp"

namespace quillane::referee {

namespace {

// Reads, appends and removes the messages of the games' records, which share one JetStream stream
// with a subject for each game. Reading goes on from the game's last sequence, one message at a
// time through take(), until nothing further is found. Writing names the sequence the writer
// believes is last, so the server refuses a write based on an outdated view. open() has to supply
// the connection and context before anything is read or written.
constexpr const char* EXPECTED_LAST = "Nats-Expected-Last-Subject-Sequence";

// The library gives nanoseconds since the epoch, cut here to the precision of WallClock.
WallClock::time_point written_at(natsMsg* msg) {
    return WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
        std::chrono::nanoseconds(natsMsg_GetTime(msg))));
}

}  // namespace

bool Records::take(const std::string& id, Game& game, std::string_view text, std::uint64_t seq) {
    const std::string error = game.add(text, seq);
    // Tested after add(), so it sees last_seq() as add() left it: an error on a message the game
    // already counts stops the reading, while one beyond it is only passed over.
    if (seq <= game.last_seq() && !error.empty()) {
        log("game " + id + ": unreadable record: " + error);
        return false;
    }
    if (!error.empty()) {
        log("game " + id + ": record message skipped: " + error);
        // The next read starts at last_seq() + 1; if that stayed below seq, the same message would
        // come back each time until the bound ran out.
        game.skip(seq);
    }
    return true;
}

// A read libnats has no call for (leader_read.hpp).
bool Records::refresh_from_leader(const std::string& id, Game& game) {
    const std::string subject = online::record_subject(id);
    for (std::uint64_t i = 0; i < MAX_RECORD_MESSAGES; ++i) {
        const LeaderAnswer answer =
            read_from_leader(nc_, online::STREAM, subject, game.last_seq() + 1);
        if (const auto* failure = std::get_if<std::string>(&answer)) {
            log(*failure);
            return false;
        }
        const auto& message = std::get<std::optional<StoredMessage>>(answer);
        if (!message) {
            return true;  // nothing further
        }
        if (!take(id, game, message->body, message->seq)) {
            return false;
        }
    }
    return true;
}

// True when the record was read to its end or to the bound, false when a read failed or take()
// stopped it. Messages added before a failure stay in the game, so a later call resumes after
// them.
bool Records::refresh(const std::string& id, Game& game, Copy copy) {
    if (copy == Copy::leader) {
        return refresh_from_leader(id, game);
    }
    const std::string subject = online::record_subject(id);
    const std::string stream(online::STREAM);
    // Bounded: a record is never longer than its presses and two seats.
    for (std::uint64_t i = 0; i < MAX_RECORD_MESSAGES; ++i) {
        jsDirectGetMsgOptions get;
        jsDirectGetMsgOptions_Init(&get);
        // Sequences are counted over the whole stream, so a game's have gaps: after 41 its next
        // message may be 57. Together with the subject below, this asks for the first one of this
        // game from 42 on.
        get.Sequence = game.last_seq() + 1;
        get.NextBySubject = subject.c_str();
        natsMsg* msg = nullptr;
        const natsStatus s = js_DirectGetMsg(&msg, js_, stream.c_str(), nullptr, &get);
        // The end of the record, and also the answer for a game that has none, which is left as it
        // was.
        if (s == NATS_NOT_FOUND) {
            return true;
        }
        if (s != NATS_OK) {
            log("cannot read a game's record: " + nats::status_text(s));
            return false;
        }
        const std::uint64_t seq = natsMsg_GetSequence(msg);
        const bool going_on =
            take(id, game,
                 std::string_view(natsMsg_GetData(msg),
                                  static_cast<std::size_t>(natsMsg_GetDataLength(msg))),
                 seq);
        // Only after take(), whose text points into the message.
        natsMsg_Destroy(msg);
        if (!going_on) {
            return false;
        }
    }
    return true;
}

// The step must hold a record to append, since it is dereferenced unchecked. The address returned
// serves to recognise the answer and is not to be read through: the client library owns the
// message by then.
const natsMsg* Records::append(const std::string& id, const Step& step) {
    const std::string subject = online::record_subject(id);
    const std::string body = online::encode_record(*step.verdict.append);
    natsMsg* msg = nullptr;
    natsStatus s =
        natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
    if (s == NATS_OK) {
        // If two referees both expect 57, the server takes the first append and refuses the
        // second, as the last sequence has moved on.
        s = natsMsgHeader_Set(msg, EXPECTED_LAST, std::to_string(step.expected).c_str());
    }
    // A successful publish sets msg to null, so the address has to be noted before it.
    const natsMsg* sent = msg;
    if (s == NATS_OK) {
        s = js_PublishMsgAsync(js_, &msg, nullptr);
    }
    natsMsg_Destroy(msg);  // the client library's now, unless it was refused
    if (s != NATS_OK) {
        log("cannot append to a game's record: " + nats::status_text(s));
        return nullptr;
    }
    return sent;
}

void Records::drop_unanswered() {
    natsMsgList lost;
    // Fetching the list hands the pending messages over to the caller, and destroying it frees
    // them. With none pending the call does not return NATS_OK and there is nothing to free.
    if (js_ != nullptr && js_PublishAsyncGetPendingList(&lost, js_) == NATS_OK) {
        natsMsgList_Destroy(&lost);
    }
}

void Records::create(const std::string& id, const online::Record& first) {
    const std::string subject = online::record_subject(id);
    const std::string body = online::encode_record(first);
    natsMsg* msg = nullptr;
    natsStatus s =
        natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
    if (s == NATS_OK) {
        // Zero means that the subject must still be empty, so a game that exists is never added to
        // by this.
        s = natsMsgHeader_Set(msg, EXPECTED_LAST, "0");
    }
    jsPubAck* ack = nullptr;
    // Stays 0 when the server gave no error code, as on a timeout, so such a failure is logged
    // below.
    jsErrCode code = static_cast<jsErrCode>(0);
    if (s == NATS_OK) {
        jsPubOptions options;
        jsPubOptions_Init(&options);
        options.MaxWait = APPEND_WAIT_MS;
        s = js_PublishMsg(&ack, js_, msg, &options, &code);
    }
    natsMsg_Destroy(msg);
    jsPubAck_Destroy(ack);
    // Made already (the act answered again): as it should be. Otherwise the players, finding no
    // such game, ask again, and the act's answer makes it then.
    if (s != NATS_OK && code != JSStreamWrongLastSequenceErr) {
        log("cannot make a rematch's game: " + nats::status_text(s));
    }
}

void Records::wait_for_appends() {
    // Without a connection no answer can arrive, and waiting would only hold up the caller.
    if (js_ == nullptr || nc_ == nullptr ||
        natsConnection_Status(nc_) != NATS_CONN_STATUS_CONNECTED) {
        return;
    }
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    // 6000 ms, a second more than an append is given. The result is not looked at: what is
    // unanswered by then stays so.
    wait.MaxWait = APPEND_WAIT_MS + 1000;
    js_PublishAsyncComplete(js_, &wait);
}

// None means either the end of the stream or a failure, and only failed tells them apart. It is
// set but never cleared here, so the caller must pass it in as false.
std::optional<SweptStore::Message> Records::next(std::uint64_t from, bool& failed) {
    jsDirectGetMsgOptions get;
    jsDirectGetMsgOptions_Init(&get);
    get.Sequence = std::max<std::uint64_t>(from, 1);
    // A named string, because the options keep only its pointer and it must live until the call is
    // over.
    const std::string all(online::RECORD_SUBJECTS);
    get.NextBySubject = all.c_str();
    natsMsg* msg = nullptr;
    const natsStatus s =
        js_DirectGetMsg(&msg, js_, std::string(online::STREAM).c_str(), nullptr, &get);
    if (s == NATS_NOT_FOUND) {
        return std::nullopt;
    }
    if (s != NATS_OK) {
        failed = true;
        return std::nullopt;
    }
    SweptStore::Message m;
    m.seq = natsMsg_GetSequence(msg);
    // A subject that names no game gives an empty one, but the sequence is still returned, so a
    // sweep can move past it.
    m.game = online::game_of_subject(natsMsg_GetSubject(msg), "record").value_or("");
    m.written = written_at(msg);
    natsMsg_Destroy(msg);
    return m;
}

std::optional<WallClock::time_point> Records::last_written(const std::string& game) {
    jsDirectGetMsgOptions get;
    jsDirectGetMsgOptions_Init(&get);
    const std::string subject = online::record_subject(game);
    get.LastBySubject = subject.c_str();
    natsMsg* msg = nullptr;
    // None covers both a game without a record and a failed read, so the caller must not take it
    // as proof that the game is gone.
    if (js_DirectGetMsg(&msg, js_, std::string(online::STREAM).c_str(), nullptr, &get) != NATS_OK) {
        return std::nullopt;
    }
    const auto written = written_at(msg);
    natsMsg_Destroy(msg);
    return written;
}

bool Records::purge(const std::string& game) {
    const std::string subject = online::record_subject(game);
    jsOptions options;
    jsOptions_Init(&options);
    // Limits the purge to this game; without a subject it would empty the stream of every game.
    options.Stream.Purge.Subject = subject.c_str();
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus s = js_PurgeStream(js_, std::string(online::STREAM).c_str(), &options, &code);
    if (s != NATS_OK) {
        log("cannot remove an untouched game: " + nats::status_text(s));
        return false;
    }
    return true;
}

}  // namespace quillane::referee
