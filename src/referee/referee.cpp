// The referee's parts put together: connected, the stream made, the requests listened to and the
// games shared out at start; stopped in the order that lets requests in hand finish; and its status
// for an operator who asks.
#include "referee/referee.hpp"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "referee/connection.hpp"
#include "referee/counts.hpp"
#include "referee/dispatch.hpp"
#include "referee/log.hpp"
#include "referee/records.hpp"
#include "referee/sharing.hpp"
#include "referee/stream.hpp"

namespace quillane::referee {

namespace {

// The stream as a sweep reads it, through the referee's records; a game is removed under its
// partition's lock.
class SweptStream final : public SweptStore {
public:
    SweptStream(Records& records, Dispatch& dispatch) : records_(records), dispatch_(dispatch) {}

    std::optional<Message> next(std::uint64_t from, bool& failed) override {
        return records_.next(from, failed);
    }
    std::optional<WallClock::time_point> last_written(const std::string& game) override {
        return records_.last_written(game);
    }
    std::optional<bool> over(const std::string& game) override {
        Game record;
        if (!records_.refresh(game, record, Copy::leader)) {
            return std::nullopt;
        }
        return record.over();
    }
    Purge purge(const std::string& game) override {
        return dispatch_.forget(game, [&] { return records_.purge(game); });
    }

private:
    Records& records_;
    Dispatch& dispatch_;
};

}  // namespace

struct Referee::Parts {
    explicit Parts(const Options& options)
        : stream(options),
          dispatch(options.share_games, records, counts, stream),
          sharing(options.share_games, dispatch),
          swept(records, dispatch) {}

    // Before the connection, whose callbacks it takes until the last.
    ConnectionEvents events;
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    Counts counts;
    Records records;
    Stream stream;
    Dispatch dispatch;
    Sharing sharing;
    SweptStream swept;
    // create, join, and the games' subjects without a partition.
    natsSubscription* subs[5] = {};
    natsSubscription* status_sub = nullptr;
    std::chrono::steady_clock::time_point started{};

    RefereeStatus status(const Options& options);
    void on_status(natsMsg* msg, const Options& options);
};

Referee::Referee(Options options)
    : options_(std::move(options)), parts_(std::make_unique<Parts>(options_)) {}

Referee::~Referee() {
    stop();
}

std::string Referee::start() {
    Parts& p = *parts_;
    p.started = std::chrono::steady_clock::now();
    if (std::string error = connect(options_, p.events, &p.nc); !error.empty()) {
        return error;
    }
    jsOptions js_options;
    jsOptions_Init(&js_options);
    p.dispatch.hear_appends(js_options);
    // No cap: a game has one append on its way at most, and a cap would stall the thread judging
    // behind the answers that would lift it.
    js_options.PublishAsync.MaxPending = 0;
    if (const natsStatus s = natsConnection_JetStream(&p.js, p.nc, &js_options); s != NATS_OK) {
        return std::string("no JetStream: ") + natsStatus_GetText(s);
    }
    p.records.open(p.nc, p.js);
    if (std::string error = p.stream.ensure(p.js); !error.empty()) {
        return error;
    }
    p.dispatch.start(p.nc);
    // New games come to any referee. The games' own subjects come partitioned by the server; the
    // plain ones only from a server without that mapping, where any referee judges any game.
    const std::string subjects[5] = {
        std::string(online::CREATE_SUBJECT), std::string(online::JOIN_SUBJECT),
        online::propose_subject("*"), online::act_subject("*"), online::history_subject("*")};
    for (int i = 0; i < 5; ++i) {
        if (std::string error = p.dispatch.listen(&p.subs[i], subjects[i]); !error.empty()) {
            return error;
        }
    }
    if (std::string error = p.sharing.start(p.nc); !error.empty()) {
        return error;
    }
    // Every referee answers an operator's status request (no queue group).
    const natsStatus s = natsConnection_Subscribe(
        &p.status_sub, p.nc, std::string(STATUS_SUBJECT).c_str(),
        [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
            auto* self = static_cast<Referee*>(closure);
            self->parts_->on_status(msg, self->options_);
        },
        this);
    if (s != NATS_OK) {
        return std::string("cannot listen for status requests: ") + natsStatus_GetText(s);
    }
    p.sharing.keep();
    // New games wait for the first look at the store's room; the sweeps begin later.
    p.stream.keep(
        p.swept,
        [&p](const std::string& game) {
            return (p.sharing.serving_mask() >> online::partition_of(game)) & 1U;
        },
        p.counts);
    if (natsConnection_Flush(p.nc) != NATS_OK) {
        return "the server did not confirm the subscriptions";
    }
    return {};
}

void Referee::stop() {
    Parts& p = *parts_;
    p.events.stopping = true;
    const bool connected = p.nc && natsConnection_Status(p.nc) == NATS_CONN_STATUS_CONNECTED;
    p.stream.stop();
    p.sharing.stop(connected);
    // Draining lets the requests in hand finish and hands the rest of the queue group's share back;
    // with the server gone there is nothing to hand back.
    std::vector<natsSubscription*> subs(std::begin(p.subs), std::end(p.subs));
    const auto shared = p.sharing.take_subscriptions();
    subs.insert(subs.end(), shared.begin(), shared.end());
    subs.push_back(p.status_sub);
    for (auto* sub : subs) {
        if (sub && connected) {
            natsSubscription_DrainTimeout(sub, 5000);
        }
    }
    const auto draining = p.sharing.take_draining();
    subs.insert(subs.end(), draining.begin(), draining.end());
    for (auto* sub : subs) {
        if (sub) {
            if (connected) {
                natsSubscription_WaitForDrainCompletion(sub, 6000);
            }
            natsSubscription_Destroy(sub);
        }
    }
    std::fill(std::begin(p.subs), std::end(p.subs), nullptr);
    p.status_sub = nullptr;
    p.dispatch.stop();
    if (p.js) {
        jsCtx_Destroy(p.js);
        p.js = nullptr;
    }
    if (p.nc) {
        if (connected) {
            natsConnection_FlushTimeout(p.nc, 1000);
        }
        natsConnection_Close(p.nc);
        // The library's callbacks for the connection, the one saying it was lost among them, may
        // still be on their way: what they use goes with the referee.
        if (!p.events.wait_closed(std::chrono::seconds(5))) {
            log("the client library did not say the connection was closed");
        }
        natsConnection_Destroy(p.nc);
        p.nc = nullptr;
    }
    p.records.open(nullptr, nullptr);
    p.dispatch.clear();
}

std::string Referee::counts_since() {
    return parts_->counts.since_last();
}

RefereeStatus Referee::status() {
    return parts_->status(options_);
}

RefereeStatus Referee::Parts::status(const Options& options) {
    RefereeStatus s;
    s.name = sharing.name();
    if (nc != nullptr) {
        char url[256] = "";
        if (natsConnection_GetConnectedUrl(nc, url, sizeof url) == NATS_OK && url[0] != '\0') {
            s.server = url;
        } else {
            s.server = "(no server now)";
        }
    }
    s.up_seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count());
    s.referees = sharing.referees();
    const std::uint32_t mask = sharing.serving_mask();
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (mask & (1U << p)) {
            s.partitions.push_back(p);
        }
    }
    counts.add_to(s);
    s.games_cached = dispatch.games_cached();
    s.store_used = stream.used();
    s.store_limit = options.store_bytes;
    s.room = stream.room();
    return s;
}

// On the client library's thread: an operator's status request. Answered only at the status
// user's own inboxes: a request that names any other reply subject is dropped, since the answer
// goes out with the referee's rights.
void Referee::Parts::on_status(natsMsg* msg, const Options& options) {
    const char* reply_to = natsMsg_GetReply(msg);
    if (reply_to != nullptr && std::string_view(reply_to).starts_with(STATUS_INBOX_PREFIX) &&
        answerable(reply_to)) {
        const std::string answer = encode_status(status(options));
        natsConnection_Publish(nc, reply_to, answer.data(), static_cast<int>(answer.size()));
    }
    natsMsg_Destroy(msg);
}

}  // namespace quillane::referee
