// The referee on NATS: requests in, judged one at a time against the game's record, appends with an
// expected last sequence so that racing referees never both win, then the reply and the
// announcement.
#include "referee/referee.hpp"

#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace quillane::referee {

namespace {

constexpr std::string_view EXPECTED_LAST = "Nats-Expected-Last-Subject-Sequence";
// The cache is only a cache: past this many games it starts again from the record.
constexpr std::size_t MAX_CACHED_GAMES = 10000;
// Workers judging different games at once: each mostly waits for the server's acknowledgement of
// an append, so there are many more of them than processors.
constexpr std::size_t WORKERS = 16;
// Requests waiting for one worker before further ones are refused "busy".
constexpr std::size_t WORKER_QUEUE = 4096;
// Queued requests per subscription before the client library drops further ones.
constexpr int PENDING_MESSAGES = 4096;
constexpr int PENDING_BYTES = 4 * 1024 * 1024;

void log(const std::string& line) {
    std::fprintf(stderr, "quillane-referee: %s\n", line.c_str());
}

std::string status_text(natsStatus s) {
    return natsStatus_GetText(s);
}

// The refusal's cause, without the numbers some reasons carry, for counting.
std::string cause(const std::string& reason) {
    if (online::is_already_recorded(reason)) {
        return "press already in the record";
    }
    if (reason.rfind("press out of order", 0) == 0) {
        return "press out of order";
    }
    return reason;
}

void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    static_cast<Referee*>(closure)->on_request(msg);
}

void on_disconnected(natsConnection*, void* closure) {
    if (!static_cast<std::atomic<bool>*>(closure)->load()) {
        log("lost the server, reconnecting");
    }
}

void on_reconnected(natsConnection*, void*) {
    log("reconnected");
}

// The client library calls this when a subscription's queue is full and it starts dropping
// requests (once each time that begins), and for errors the server reports.
void on_error(natsConnection*, natsSubscription*, natsStatus status, void*) {
    if (status == NATS_SLOW_CONSUMER) {
        log("too many requests queued: dropping some until the queue drains");
    } else {
        log(std::string("server error: ") + natsStatus_GetText(status));
    }
}

}  // namespace

bool Bucket::take(std::chrono::steady_clock::time_point now) {
    if (last_ != std::chrono::steady_clock::time_point{}) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(limit_.burst, tokens_ + seconds * limit_.per_second);
    }
    last_ = now;
    if (tokens_ < 1) {
        return false;
    }
    tokens_ -= 1;
    return true;
}

Referee::Referee(Options options) : options_(std::move(options)) {}

Referee::~Referee() {
    stop();
}

std::string Referee::start() {
    natsOptions* opts = nullptr;
    natsStatus s = natsOptions_Create(&opts);
    const auto set = [&s](natsStatus result) {
        if (s == NATS_OK) {
            s = result;
        }
    };
    // The client library takes a list of servers only as an array: it tries them in random order
    // and moves to another when one is lost.
    const std::vector<std::string> urls = online::server_list(options_.url);
    if (urls.empty()) {
        natsOptions_Destroy(opts);
        return "no server address in \"" + options_.url + "\"";
    }
    std::vector<const char*> url_pointers;
    for (const auto& url : urls) {
        url_pointers.push_back(url.c_str());
    }
    set(natsOptions_SetServers(opts, url_pointers.data(), static_cast<int>(url_pointers.size())));
    set(natsOptions_SetUserInfo(opts, options_.user.c_str(), options_.password.c_str()));
    set(natsOptions_SetName(opts, "quillane-referee"));
    set(natsOptions_SetMaxReconnect(opts, -1));
    set(natsOptions_SetReconnectWait(opts, 250));
    set(natsOptions_SetTimeout(opts, 2000));
    set(natsOptions_SetDisconnectedCB(opts, on_disconnected, &stopping_));
    set(natsOptions_SetReconnectedCB(opts, on_reconnected, nullptr));
    set(natsOptions_SetErrorHandler(opts, on_error, nullptr));
    if (s == NATS_OK && urls.front().rfind("tls://", 0) == 0) {
        // The client library trusts no authority unless told which.
        const std::string ca = options_.ca_file.empty() ? online::SYSTEM_CA_FILE : options_.ca_file;
        set(natsOptions_SetSecure(opts, true));
        set(natsOptions_LoadCATrustedCertificates(opts, ca.c_str()));
        if (s != NATS_OK) {
            natsOptions_Destroy(opts);
            return "cannot load the certificate authorities in " + ca + ": " + status_text(s);
        }
    }
    if (s != NATS_OK) {
        natsOptions_Destroy(opts);
        return "cannot set up the connection: " + status_text(s);
    }
    const auto until = std::chrono::steady_clock::now() + options_.connect_for;
    for (int attempt = 0;; ++attempt) {
        s = natsConnection_Connect(&nc_, opts);
        // Only a server not (yet) listening is worth waiting for.
        if (s != NATS_NO_SERVER || std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    natsOptions_Destroy(opts);
    if (s != NATS_OK) {
        nc_ = nullptr;
        const char* detail = nats_GetLastError(nullptr);
        return "cannot connect to " + options_.url + ": " + status_text(s) +
               (detail && *detail ? std::string(" (") + detail + ")" : "");
    }
    s = natsConnection_JetStream(&js_, nc_, nullptr);
    if (s != NATS_OK) {
        return "no JetStream: " + status_text(s);
    }
    if (std::string error = ensure_stream(); !error.empty()) {
        return error;
    }
    for (std::size_t i = 0; i < WORKERS; ++i) {
        shards_.push_back(std::make_unique<Shard>());
        Shard& shard = *shards_.back();
        shard.thread = std::thread([this, &shard] { work(shard); });
    }
    const std::string subjects[4] = {std::string(online::CREATE_SUBJECT),
                                     std::string(online::JOIN_SUBJECT), "quillane.propose.*",
                                     "quillane.history.*"};
    for (int i = 0; i < 4; ++i) {
        s = natsConnection_QueueSubscribe(&subs_[i], nc_, subjects[i].c_str(),
                                          std::string(online::QUEUE_GROUP).c_str(), on_message,
                                          this);
        if (s == NATS_OK) {
            s = natsSubscription_SetPendingLimits(subs_[i], PENDING_MESSAGES, PENDING_BYTES);
        }
        if (s != NATS_OK) {
            return "cannot listen on " + subjects[i] + ": " + status_text(s);
        }
    }
    if (natsConnection_Flush(nc_) != NATS_OK) {
        return "the server did not confirm the subscriptions";
    }
    return {};
}

std::string Referee::ensure_stream() {
    // A cluster answers JetStream requests only once its servers have chosen a leader among them,
    // and a stream is only made on enough of them: until then, ask again.
    const auto until = std::chrono::steady_clock::now() + options_.connect_for;
    std::string error;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        error = try_ensure_stream();
        if (error.empty() || std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return error;
}

std::string Referee::try_ensure_stream() {
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus s =
        js_GetStreamInfo(&info, js_, std::string(online::STREAM).c_str(), nullptr, &code);
    if (s == NATS_OK) {
        if (info->Config && info->Config->Replicas != options_.replicas) {
            log("the stream " + std::string(online::STREAM) + " keeps " +
                std::to_string(info->Config->Replicas) + " copies, not the " +
                std::to_string(options_.replicas) + " asked for: it was made that way");
        }
        jsStreamInfo_Destroy(info);
        return {};
    }
    if (s != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
        return "cannot look up the stream: " + status_text(s);
    }
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    const std::string name(online::STREAM);
    const std::string subject(online::RECORD_SUBJECTS);
    const char* subjects[] = {subject.c_str()};
    config.Name = name.c_str();
    config.Subjects = subjects;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Retention = js_LimitsPolicy;
    config.Replicas = options_.replicas;
    config.MaxMsgSize = 1024;
    config.MaxAge = static_cast<int64_t>(options_.keep_days) * 86400 * 1000000000LL;
    config.AllowDirect = true;
    config.DenyDelete = true;
    config.DenyPurge = true;
    s = js_AddStream(&info, js_, &config, nullptr, &code);
    if (s == NATS_OK) {
        jsStreamInfo_Destroy(info);
        log("created the stream " + name + " (" + std::to_string(options_.replicas) +
            (options_.replicas == 1 ? " copy)" : " copies)"));
        return {};
    }
    // Another referee starting at the same moment may have made it.
    if (js_GetStreamInfo(&info, js_, name.c_str(), nullptr, &code) == NATS_OK) {
        jsStreamInfo_Destroy(info);
        return {};
    }
    const char* detail = nats_GetLastError(nullptr);
    return "cannot create the stream: " + status_text(s) +
           (detail && *detail ? std::string(" (") + detail + ")" : "");
}

void Referee::stop() {
    stopping_ = true;
    // Draining lets the requests in hand finish and hands the rest of the queue group's share back;
    // with the server gone there is nothing to hand back.
    const bool connected = nc_ && natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED;
    for (auto* sub : subs_) {
        if (sub && connected) {
            natsSubscription_DrainTimeout(sub, 5000);
        }
    }
    for (auto*& sub : subs_) {
        if (sub) {
            if (connected) {
                natsSubscription_WaitForDrainCompletion(sub, 6000);
            }
            natsSubscription_Destroy(sub);
            sub = nullptr;
        }
    }
    // The workers finish what they were handed, then end.
    for (auto& shard : shards_) {
        {
            std::lock_guard lock(shard->mutex);
            shard->done = true;
        }
        shard->wake.notify_one();
    }
    for (auto& shard : shards_) {
        shard->thread.join();
    }
    shards_.clear();
    if (js_) {
        jsCtx_Destroy(js_);
        js_ = nullptr;
    }
    if (nc_) {
        if (connected) {
            natsConnection_FlushTimeout(nc_, 1000);
        }
        natsConnection_Close(nc_);
        natsConnection_Destroy(nc_);
        nc_ = nullptr;
    }
}

std::string Referee::counts_since() {
    std::lock_guard lock(mutex_);
    std::string line;
    if (accepted_presses_ > 0 || accepted_seats_ > 0) {
        line = "accepted " + std::to_string(accepted_presses_) + " presses, " +
               std::to_string(accepted_seats_) + " seats";
        accepted_presses_ = 0;
        accepted_seats_ = 0;
    }
    for (auto it = refused_.begin(); it != refused_.end(); ++it) {
        line += (it == refused_.begin() ? (line.empty() ? "refused " : "; refused ") : ", ") +
                std::to_string(it->second) + " " + it->first;
    }
    refused_.clear();
    if (races_ > 0) {
        line += (line.empty() ? "" : "; ") + std::string("lost ") + std::to_string(races_) +
                " appends to another referee";
        races_ = 0;
    }
    return line;
}

void Referee::count(const std::string& reason) {
    refused_[cause(reason)] += 1;
}

Game& Referee::cached(Shard& shard, const std::string& id) {
    auto it = shard.games.find(id);
    if (it != shard.games.end()) {
        return *it->second;
    }
    if (shard.games.size() >= MAX_CACHED_GAMES / WORKERS) {
        shard.games.clear();
    }
    return *shard.games.emplace(id, std::make_unique<Game>()).first->second;
}

bool Referee::allowed(const std::string& reply, Kind kind) {
    // A client library's replies come to one inbox per connection, "_INBOX.<id>.<n>".
    const std::string requester = reply.substr(0, reply.rfind('.'));
    const auto now = std::chrono::steady_clock::now();
    const auto take = [&](std::unordered_map<std::string, Bucket>& buckets, RateLimit limit) {
        if (buckets.size() >= MAX_CACHED_GAMES) {
            buckets.clear();
        }
        return buckets.try_emplace(requester, limit).first->second.take(now);
    };
    return take(requesters_, REQUEST_LIMIT) &&
           (kind != Kind::create || take(creators_, CREATE_LIMIT));
}

bool Referee::refresh(const std::string& id, Game& game) {
    const std::string subject = online::record_subject(id);
    const std::string stream(online::STREAM);
    // Bounded: a record is never longer than its presses and two seats.
    for (std::uint64_t i = 0; i < MAX_PRESSES + 4; ++i) {
        jsDirectGetMsgOptions get;
        jsDirectGetMsgOptions_Init(&get);
        get.Sequence = game.last_seq() + 1;
        get.NextBySubject = subject.c_str();
        natsMsg* msg = nullptr;
        const natsStatus s = js_DirectGetMsg(&msg, js_, stream.c_str(), nullptr, &get);
        if (s == NATS_NOT_FOUND) {
            return true;
        }
        if (s != NATS_OK) {
            log("cannot read a game's record: " + status_text(s));
            return false;
        }
        const std::uint64_t seq = natsMsg_GetSequence(msg);
        const std::string error =
            game.add(std::string_view(natsMsg_GetData(msg),
                                      static_cast<std::size_t>(natsMsg_GetDataLength(msg))),
                     seq);
        natsMsg_Destroy(msg);
        if (seq <= game.last_seq() && !error.empty()) {
            log("game " + id + ": unreadable record: " + error);
            return false;
        }
        if (!error.empty()) {
            log("game " + id + ": record message skipped: " + error);
            game.skip(seq);
        }
    }
    return true;
}

std::optional<std::uint64_t> Referee::append(const std::string& id, std::uint64_t expected,
                                             const online::Record& record) {
    const std::string subject = online::record_subject(id);
    const std::string body = online::encode_record(record);
    natsMsg* msg = nullptr;
    natsStatus s =
        natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
    if (s == NATS_OK) {
        s = natsMsgHeader_Set(msg, std::string(EXPECTED_LAST).c_str(),
                              std::to_string(expected).c_str());
    }
    jsPubAck* ack = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    if (s == NATS_OK) {
        s = js_PublishMsg(&ack, js_, msg, nullptr, &code);
    }
    natsMsg_Destroy(msg);
    if (s == NATS_OK) {
        const std::uint64_t seq = ack->Sequence;
        jsPubAck_Destroy(ack);
        return seq;
    }
    if (code == JSStreamWrongLastSequenceErr) {
        std::lock_guard lock(mutex_);
        races_ += 1;
        return 0;
    }
    log("cannot append to a game's record: " + status_text(s));
    return std::nullopt;
}

// The games' records in the stream, read and written by this referee's connection.
class Referee::JetStreamStore : public Store {
public:
    explicit JetStreamStore(Referee& referee) : referee_(referee) {}
    bool refresh(const std::string& id, Game& game) override { return referee_.refresh(id, game); }
    std::optional<std::uint64_t> append(const std::string& id, std::uint64_t expected,
                                        const online::Record& record) override {
        return referee_.append(id, expected, record);
    }

private:
    Referee& referee_;
};

void Referee::reply(natsMsg* msg, const std::string& answer) {
    natsConnection_Publish(nc_, natsMsg_GetReply(msg), answer.data(),
                           static_cast<int>(answer.size()));
    natsMsg_Destroy(msg);
}

// On the client library's thread: what can be refused without the record is refused here; the rest
// goes to its game's worker.
void Referee::on_request(natsMsg* msg) {
    const char* reply_to = natsMsg_GetReply(msg);
    if (reply_to == nullptr || nc_ == nullptr || shards_.empty()) {
        std::lock_guard lock(mutex_);
        count("no reply subject");
        natsMsg_Destroy(msg);
        return;
    }
    auto read =
        read_request(natsMsg_GetSubject(msg),
                     std::string_view(natsMsg_GetData(msg),
                                      static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
    std::string refusal;
    if (auto* reason = std::get_if<std::string>(&read)) {
        refusal = *reason;
    } else {
        const Request& request = std::get<Request>(read);
        std::lock_guard lock(mutex_);
        if (!allowed(reply_to, request.kind)) {
            refusal = request.kind == Kind::create ? "too many new games, try again later"
                                                   : "too many requests, try again later";
        }
    }
    if (refusal.empty()) {
        Request& request = std::get<Request>(read);
        Shard& shard = *shards_[std::hash<std::string>{}(request.game) % shards_.size()];
        std::unique_lock lock(shard.mutex);
        if (shard.queue.size() < WORKER_QUEUE) {
            shard.queue.emplace_back(msg, std::move(request));
            lock.unlock();
            shard.wake.notify_one();
            return;
        }
        refusal = "busy, try again";
    }
    {
        std::lock_guard lock(mutex_);
        count(refusal);
    }
    reply(msg, online::encode_refusal(refusal));
}

void Referee::work(Shard& shard) {
    for (;;) {
        std::unique_lock lock(shard.mutex);
        shard.wake.wait(lock, [&] { return shard.done || !shard.queue.empty(); });
        if (shard.queue.empty()) {
            return;
        }
        auto [msg, request] = std::move(shard.queue.front());
        shard.queue.pop_front();
        lock.unlock();
        judge_one(shard, msg, request);
    }
}

void Referee::judge_one(Shard& shard, natsMsg* msg, const Request& request) {
    JetStreamStore store(*this);
    const Outcome outcome = decide(store, cached(shard, request.game), request);
    {
        std::lock_guard lock(mutex_);
        if (!outcome.refusal.empty()) {
            count(outcome.refusal);
        } else if (outcome.appended) {
            (request.kind == Kind::propose ? accepted_presses_ : accepted_seats_) += 1;
        }
    }
    if (outcome.live) {
        const std::string live = online::encode_live(*outcome.live);
        natsConnection_Publish(nc_, online::live_subject(request.game).c_str(), live.data(),
                               static_cast<int>(live.size()));
    }
    reply(msg, outcome.reply);
}

}  // namespace quillane::referee
