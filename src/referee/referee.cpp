// The referee on NATS: requests in, judged one at a time against the game's record, appends with an
// expected last sequence so that racing referees never both win, then, once the server has
// answered the append, the reply and the announcement.
#include "referee/referee.hpp"

#include "referee/log.hpp"

#include <nats/nats.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numeric>
#include <thread>
#include <vector>

namespace quillane::referee {

namespace {

constexpr std::string_view EXPECTED_LAST = "Nats-Expected-Last-Subject-Sequence";
// The cache is only a cache: past this many games it starts again from the record.
constexpr std::size_t MAX_CACHED_GAMES = 10000;
// Games are judged in groups, one group for each partition: a group's games are judged one request
// at a time, by the thread delivering its partition's requests, by the one delivering the appends'
// answers, or by the group's worker (for new games, for requests that waited behind an append, and
// for a server that does not partition).
constexpr std::size_t WORKERS = online::PARTITIONS;
// How long an append may go unanswered before the request is refused as unwritten (the append may
// still have been made: the record, read again, says).
constexpr std::int64_t APPEND_WAIT_MS = 5000;
// Requests waiting for one worker before further ones are refused "busy".
constexpr std::size_t WORKER_QUEUE = 4096;
// Queued requests per subscription before the client library drops further ones.
constexpr int PENDING_MESSAGES = 4096;
constexpr int PENDING_BYTES = 4 * 1024 * 1024;
// How often a referee tells the others it is alive, and how long after its last word they take its
// partitions over.
constexpr auto HEARTBEAT = std::chrono::milliseconds(200);
constexpr auto PRESUMED_GONE = std::chrono::milliseconds(1000);
// How long a referee goes on serving a partition another one has taken, so that none is left
// unserved while they change hands (each takes a moment to hear of the other).
constexpr auto HANDOVER = std::chrono::milliseconds(1000);
// A referee's name: random hex digits.
constexpr std::size_t NAME_LENGTH = 16;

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
    // The version a sender wrote, any number.
    if (reason.rfind("not understood: version ", 0) == 0) {
        return "not understood: version";
    }
    return reason;
}

void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    static_cast<Referee*>(closure)->on_request(msg);
}

void on_ack(jsCtx*, natsMsg* sent, jsPubAck* ack, jsPubAckErr* error, void* closure) {
    std::optional<std::uint64_t> seq;
    if (ack != nullptr) {
        seq = ack->Sequence;
    }
    static_cast<Referee*>(closure)->on_appended(sent, seq, error ? error->ErrCode : 0,
                                                error ? error->Err : NATS_OK);
    natsMsg_Destroy(sent);
}

// The JetStream API gives a stored message's body in base64.
std::optional<std::string> from_base64(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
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

bool is_name(std::string_view name) {
    return name.size() == NAME_LENGTH && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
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

std::vector<int> partitions_for(const std::string& me, std::vector<std::string> referees) {
    std::sort(referees.begin(), referees.end());
    referees.erase(std::unique(referees.begin(), referees.end()), referees.end());
    const auto at = std::find(referees.begin(), referees.end(), me);
    std::vector<int> out;
    if (at == referees.end()) {
        return out;
    }
    const auto index = static_cast<std::size_t>(at - referees.begin());
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (static_cast<std::size_t>(p) % referees.size() == index) {
            out.push_back(p);
        }
    }
    return out;
}

Referee::Referee(Options options) : options_(std::move(options)) {}

Referee::~Referee() {
    stop();
}

std::string Referee::start() {
    started_ = std::chrono::steady_clock::now();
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
    // Each append, reply and announcement goes out at once from the thread that made it, rather
    // than waking the client library's flusher thread for it.
    set(natsOptions_SetSendAsap(opts, true));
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
    jsOptions js_options;
    jsOptions_Init(&js_options);
    js_options.PublishAsync.AckHandler = on_ack;
    js_options.PublishAsync.AckHandlerClosure = this;
    // No cap: a game has one append on its way at most, and a cap would stall the thread judging
    // behind the answers that would lift it.
    js_options.PublishAsync.MaxPending = 0;
    s = natsConnection_JetStream(&js_, nc_, &js_options);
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
    // New games come to any referee. The games' own subjects come partitioned by the server; the
    // plain ones only from a server without that mapping, where any referee judges any game.
    const std::string subjects[5] = {std::string(online::CREATE_SUBJECT),
                                     std::string(online::JOIN_SUBJECT), "quillane.propose.*",
                                     "quillane.act.*", "quillane.history.*"};
    for (int i = 0; i < 5; ++i) {
        if (std::string error = listen(&subs_[i], subjects[i]); !error.empty()) {
            return error;
        }
    }
    served_.assign(online::PARTITIONS, Served{});
    name_ = online::new_secret().substr(0, NAME_LENGTH);
    std::vector<int> owned(online::PARTITIONS);
    std::iota(owned.begin(), owned.end(), 0);
    std::size_t referees = 1;
    if (options_.share_games) {
        s = natsConnection_Subscribe(
            &referees_sub_, nc_, std::string(online::REFEREES_SUBJECT).c_str(),
            [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
                static_cast<Referee*>(closure)->on_referee(std::string_view(
                    natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
                natsMsg_Destroy(msg);
            },
            this);
        if (s != NATS_OK) {
            return "cannot listen to the other referees: " + status_text(s);
        }
        // Heard by the others at once; they are heard within a couple of their heartbeats.
        announce(false);
        std::this_thread::sleep_for(2 * HEARTBEAT);
        std::vector<std::string> names{name_};
        {
            std::lock_guard lock(peers_mutex_);
            for (const auto& [name, heard] : peers_) {
                names.push_back(name);
            }
        }
        owned = partitions_for(name_, names);
        referees = names.size();
    }
    if (std::string error = serve(owned, referees, true); !error.empty()) {
        return error;
    }
    // Every referee answers an operator's status request (no queue group).
    s = natsConnection_Subscribe(
        &status_sub_, nc_, std::string(STATUS_SUBJECT).c_str(),
        [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
            static_cast<Referee*>(closure)->on_status(msg);
        },
        this);
    if (s != NATS_OK) {
        return "cannot listen for status requests: " + status_text(s);
    }
    if (options_.share_games) {
        keeper_ = std::thread([this] { keep_partitions(); });
    }
    // New games wait for the first look at the store's room; the sweeps begin later.
    look_at_store();
    keeper_of_store_ = std::thread([this] { keep_store(); });
    if (natsConnection_Flush(nc_) != NATS_OK) {
        return "the server did not confirm the subscriptions";
    }
    return {};
}

std::string Referee::listen(natsSubscription** sub, const std::string& subject) {
    natsStatus s = natsConnection_QueueSubscribe(
        sub, nc_, subject.c_str(), std::string(online::QUEUE_GROUP).c_str(), on_message, this);
    if (s == NATS_OK) {
        s = natsSubscription_SetPendingLimits(*sub, PENDING_MESSAGES, PENDING_BYTES);
    }
    if (s != NATS_OK) {
        natsSubscription_Destroy(*sub);
        *sub = nullptr;
        return "cannot listen on " + subject + ": " + status_text(s);
    }
    return {};
}

void Referee::announce(bool leaving) {
    const std::string text = name_ + (leaving ? " leaving" : "");
    natsConnection_Publish(nc_, std::string(online::REFEREES_SUBJECT).c_str(), text.data(),
                           static_cast<int>(text.size()));
}

// On the client library's thread: another referee's heartbeat, "<name>", or "<name> leaving" when
// it stops.
void Referee::on_referee(std::string_view text) {
    const auto space = text.find(' ');
    const std::string_view name = text.substr(0, space);
    const bool leaving = space != std::string_view::npos && text.substr(space + 1) == "leaving";
    if (!is_name(name) || name == name_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(peers_mutex_);
    bool moved = false;
    if (leaving) {
        moved = peers_.erase(std::string(name)) > 0;
    } else {
        const auto [at, added] = peers_.insert_or_assign(std::string(name), now);
        moved = added;
    }
    if (moved) {
        peers_moved_ = true;
        peers_changed_.notify_one();
    }
}

// Tells the others this referee is alive, forgets those gone silent, and serves the partitions
// that fall to it among the referees alive, until stopped.
void Referee::keep_partitions() {
    auto next_beat = std::chrono::steady_clock::now() + HEARTBEAT;
    std::unique_lock lock(peers_mutex_);
    for (;;) {
        peers_changed_.wait_until(lock, next_beat, [this] { return keeper_done_ || peers_moved_; });
        if (keeper_done_) {
            return;
        }
        peers_moved_ = false;
        const auto now = std::chrono::steady_clock::now();
        const bool beat = now >= next_beat;
        if (beat) {
            next_beat = now + HEARTBEAT;
        }
        std::vector<std::string> names{name_};
        for (auto it = peers_.begin(); it != peers_.end();) {
            if (now - it->second > PRESUMED_GONE) {
                it = peers_.erase(it);
            } else {
                names.push_back(it->first);
                ++it;
            }
        }
        lock.unlock();
        if (beat) {
            announce(false);
        }
        if (const std::string error = serve(partitions_for(name_, names), names.size(), false);
            !error.empty()) {
            log(error + "; trying again");
        }
        lock.lock();
    }
}

// Listens on the partitions given and, after the handover time (at once when `at_once`), stops
// listening on the others: what they had queued is still judged.
std::string Referee::serve(const std::vector<int>& owned, std::size_t referees, bool at_once) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<bool> mine(online::PARTITIONS, false);
    for (const int p : owned) {
        mine[static_cast<std::size_t>(p)] = true;
    }
    std::string error;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        Served& served = served_[static_cast<std::size_t>(p)];
        if (mine[static_cast<std::size_t>(p)]) {
            served.unowned_since = {};
            if (served.subs[0] == nullptr && error.empty()) {
                const char* kinds[3] = {"propose", "act", "history"};
                for (int k = 0; k < 3 && error.empty(); ++k) {
                    error = listen(&served.subs[k], online::partition_subject(kinds[k], p));
                }
                if (!error.empty()) {
                    for (auto*& sub : served.subs) {
                        if (sub != nullptr) {
                            natsSubscription_Unsubscribe(sub);
                            natsSubscription_Destroy(sub);
                            sub = nullptr;
                        }
                    }
                }
            }
        } else if (served.subs[0] != nullptr) {
            if (served.unowned_since == std::chrono::steady_clock::time_point{}) {
                served.unowned_since = now;
            }
            if (at_once || now - served.unowned_since >= HANDOVER) {
                for (auto*& sub : served.subs) {
                    natsSubscription_Drain(sub);
                    draining_.push_back(sub);
                    sub = nullptr;
                }
            }
        }
    }
    // Subscriptions drained to their end are let go.
    draining_.erase(std::remove_if(draining_.begin(), draining_.end(),
                                   [](natsSubscription* sub) {
                                       if (natsSubscription_IsValid(sub)) {
                                           return false;
                                       }
                                       natsSubscription_Destroy(sub);
                                       return true;
                                   }),
                    draining_.end());
    // Said when what it listens on changes: an operator (or a test) sees who judges which games.
    std::vector<int> serving;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (served_[static_cast<std::size_t>(p)].subs[0] != nullptr) {
            serving.push_back(p);
        }
    }
    if (serving != serving_) {
        serving_ = serving;
        std::uint32_t mask = 0;
        for (const int p : serving) {
            mask |= 1U << p;
        }
        serving_mask_ = mask;
        std::string line = "judging the games of partitions";
        for (const int p : serving) {
            line += " " + std::to_string(p);
        }
        line += " (of " + std::to_string(online::PARTITIONS) + "), ";
        line += referees == 1 ? std::string("alone")
                              : "with " + std::to_string(referees - 1) + " other referee" +
                                    (referees == 2 ? "" : "s");
        log(line);
    }
    return error;
}

void Referee::stop() {
    stopping_ = true;
    const bool connected = nc_ && natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED;
    if (keeper_of_store_.joinable()) {
        {
            std::lock_guard lock(store_mutex_);
            store_done_ = true;
        }
        store_changed_.notify_one();
        keeper_of_store_.join();
    }
    if (keeper_.joinable()) {
        {
            std::lock_guard lock(peers_mutex_);
            keeper_done_ = true;
        }
        peers_changed_.notify_one();
        keeper_.join();
    }
    // The others take this referee's partitions when they hear it leave; a moment for that, so
    // that its players' requests find a referee.
    if (referees_sub_ && connected) {
        announce(true);
        natsConnection_FlushTimeout(nc_, 1000);
        bool others = false;
        {
            std::lock_guard lock(peers_mutex_);
            others = !peers_.empty();
        }
        if (others) {
            std::this_thread::sleep_for(2 * HEARTBEAT);
        }
    }
    // Draining lets the requests in hand finish and hands the rest of the queue group's share back;
    // with the server gone there is nothing to hand back.
    std::vector<natsSubscription*> subs(std::begin(subs_), std::end(subs_));
    for (auto& served : served_) {
        subs.insert(subs.end(), std::begin(served.subs), std::end(served.subs));
    }
    subs.push_back(referees_sub_);
    subs.push_back(status_sub_);
    for (auto* sub : subs) {
        if (sub && connected) {
            natsSubscription_DrainTimeout(sub, 5000);
        }
    }
    subs.insert(subs.end(), draining_.begin(), draining_.end());
    for (auto* sub : subs) {
        if (sub) {
            if (connected) {
                natsSubscription_WaitForDrainCompletion(sub, 6000);
            }
            natsSubscription_Destroy(sub);
        }
    }
    std::fill(std::begin(subs_), std::end(subs_), nullptr);
    served_.clear();
    draining_.clear();
    referees_sub_ = nullptr;
    status_sub_ = nullptr;
    // The appends on their way are answered, and what waited behind them judged; the workers
    // finish what they were handed, then end.
    wait_for_appends();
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
    wait_for_appends();
    // Requests still unanswered (their appends never were) are left to the players to send again.
    appends_closed_ = true;
    for (auto& shard : shards_) {
        std::lock_guard judging(shard->judging);
        for (auto& [id, flight] : shard->in_flight) {
            natsMsg_Destroy(flight.msg);
        }
        shard->in_flight.clear();
        for (auto& [id, waiting] : shard->waiting) {
            for (auto& [msg, request] : waiting) {
                natsMsg_Destroy(msg);
            }
        }
        shard->waiting.clear();
    }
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
    shards_.clear();
}

void Referee::wait_for_appends() {
    if (js_ == nullptr || nc_ == nullptr ||
        natsConnection_Status(nc_) != NATS_CONN_STATUS_CONNECTED) {
        return;
    }
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = APPEND_WAIT_MS + 1000;
    js_PublishAsyncComplete(js_, &wait);
}

std::string Referee::counts_since() {
    std::lock_guard lock(mutex_);
    const Counts& now = counted_;
    const Counts& was = reported_;
    std::string line;
    const std::uint64_t presses = now.accepted_presses - was.accepted_presses;
    const std::uint64_t seats = now.accepted_seats - was.accepted_seats;
    const std::uint64_t acts = now.accepted_acts - was.accepted_acts;
    if (presses > 0 || seats > 0 || acts > 0) {
        line =
            "accepted " + std::to_string(presses) + " presses, " + std::to_string(seats) + " seats";
        if (acts > 0) {
            line += ", " + std::to_string(acts) + " acts";
        }
    }
    bool first = true;
    for (const auto& [reason, n] : now.refused) {
        const auto before = was.refused.find(reason);
        const std::uint64_t more = n - (before == was.refused.end() ? 0 : before->second);
        if (more == 0) {
            continue;
        }
        line += (first ? (line.empty() ? "refused " : "; refused ") : ", ") + std::to_string(more) +
                " " + reason;
        first = false;
    }
    if (const std::uint64_t races = now.races - was.races; races > 0) {
        line += (line.empty() ? "" : "; ") + std::string("lost ") + std::to_string(races) +
                " appends to another referee";
    }
    if (const std::uint64_t removed = now.removed_games - was.removed_games; removed > 0) {
        line += (line.empty() ? "" : "; ") + std::string("removed ") + std::to_string(removed) +
                " games nobody had played for long";
    }
    reported_ = counted_;
    return line;
}

RefereeStatus Referee::status() {
    RefereeStatus s;
    s.name = name_;
    if (nc_ != nullptr) {
        char url[256] = "";
        if (natsConnection_GetConnectedUrl(nc_, url, sizeof url) == NATS_OK && url[0] != '\0') {
            s.server = url;
        } else {
            s.server = "(no server now)";
        }
    }
    s.up_seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::steady_clock::now() - started_)
                                                  .count());
    {
        std::lock_guard lock(peers_mutex_);
        s.referees = 1 + peers_.size();
    }
    const std::uint32_t mask = serving_mask_;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        if (mask & (1U << p)) {
            s.partitions.push_back(p);
        }
    }
    {
        std::lock_guard lock(mutex_);
        s.accepted_presses = counted_.accepted_presses;
        s.accepted_seats = counted_.accepted_seats;
        s.refused = counted_.refused;
        s.lost_appends = counted_.races;
        s.removed_games = counted_.removed_games;
    }
    s.games_cached = games_cached_;
    s.store_used = store_used_;
    s.store_limit = options_.store_bytes;
    s.room = room_;
    return s;
}

// On the client library's thread: an operator's status request. Answered only at the status
// user's own inboxes: a request that names any other reply subject is dropped, since the answer
// goes out with the referee's rights.
void Referee::on_status(natsMsg* msg) {
    const char* reply_to = natsMsg_GetReply(msg);
    if (reply_to != nullptr && std::string_view(reply_to).starts_with(STATUS_INBOX_PREFIX) &&
        answerable(reply_to)) {
        const std::string answer = encode_status(status());
        natsConnection_Publish(nc_, reply_to, answer.data(), static_cast<int>(answer.size()));
    }
    natsMsg_Destroy(msg);
}

// The counts are kept for as long as the referee runs: past so many reasons, new ones are counted
// together, so that no sender can grow them without end.
void Referee::count(const std::string& reason) {
    const std::string why = cause(reason);
    if (counted_.refused.size() >= MAX_REASONS - 1 && counted_.refused.count(why) == 0) {
        counted_.refused["other reasons"] += 1;
    } else {
        counted_.refused[why] += 1;
    }
}

Game& Referee::cached(Shard& shard, const std::string& id) {
    auto it = shard.games.find(id);
    if (it != shard.games.end()) {
        return *it->second;
    }
    if (shard.games.size() >= MAX_CACHED_GAMES / WORKERS) {
        games_cached_ -= shard.games.size();
        shard.games.clear();
    }
    games_cached_ += 1;
    return *shard.games.emplace(id, std::make_unique<Game>()).first->second;
}

bool Referee::allowed(const std::string& sender) {
    return requests_.take(sender, std::chrono::steady_clock::now());
}

bool Referee::may_create(const std::string& sender) {
    return creates_.take(sender, std::chrono::steady_clock::now());
}

// Adds one record message to a game being read: false when the reading must stop there.
bool Referee::take(const std::string& id, Game& game, std::string_view text, std::uint64_t seq) {
    const std::string error = game.add(text, seq);
    if (seq <= game.last_seq() && !error.empty()) {
        log("game " + id + ": unreadable record: " + error);
        return false;
    }
    if (!error.empty()) {
        log("game " + id + ": record message skipped: " + error);
        game.skip(seq);
    }
    return true;
}

// Through the JetStream API, which only the stream's leader answers on a cluster.
bool Referee::refresh_from_leader(const std::string& id, Game& game) {
    const std::string subject = online::record_subject(id);
    const std::string api = "$JS.API.STREAM.MSG.GET." + std::string(online::STREAM);
    for (std::uint64_t i = 0; i < MAX_RECORD_MESSAGES; ++i) {
        const std::string ask =
            nlohmann::json{{"seq", game.last_seq() + 1}, {"next_by_subj", subject}}.dump();
        natsMsg* reply = nullptr;
        const natsStatus s = natsConnection_Request(&reply, nc_, api.c_str(), ask.data(),
                                                    static_cast<int>(ask.size()), 2000);
        if (s != NATS_OK) {
            log("cannot read a game's record from the stream's leader: " + status_text(s));
            return false;
        }
        const auto answer = nlohmann::json::parse(
            natsMsg_GetData(reply), natsMsg_GetData(reply) + natsMsg_GetDataLength(reply), nullptr,
            false);
        natsMsg_Destroy(reply);
        if (!answer.is_object()) {
            log("the stream's leader answered a read with something unreadable");
            return false;
        }
        if (const auto error = answer.find("error"); error != answer.end()) {
            if (error->is_object() && error->value("code", 0) == 404) {
                return true;  // nothing further
            }
            log("cannot read a game's record from the stream's leader: " +
                (error->is_object() ? error->value("description", std::string("?")) : "?"));
            return false;
        }
        const auto message = answer.find("message");
        std::optional<std::string> body;
        std::uint64_t seq = 0;
        if (message != answer.end() && message->is_object()) {
            seq = message->value("seq", std::uint64_t{0});
            body = from_base64(message->value("data", std::string()));
        }
        if (!body || seq == 0) {
            log("the stream's leader answered a read with something unreadable");
            return false;
        }
        if (!take(id, game, *body, seq)) {
            return false;
        }
    }
    return true;
}

bool Referee::refresh(const std::string& id, Game& game, Copy copy) {
    if (copy == Copy::leader) {
        return refresh_from_leader(id, game);
    }
    const std::string subject = online::record_subject(id);
    const std::string stream(online::STREAM);
    // Bounded: a record is never longer than its presses and two seats.
    for (std::uint64_t i = 0; i < MAX_RECORD_MESSAGES; ++i) {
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
        const bool going_on =
            take(id, game,
                 std::string_view(natsMsg_GetData(msg),
                                  static_cast<std::size_t>(natsMsg_GetDataLength(msg))),
                 seq);
        natsMsg_Destroy(msg);
        if (!going_on) {
            return false;
        }
    }
    return true;
}

// Sends the step's record message expecting its last sequence; the answer comes to on_appended.
bool Referee::append_async(const std::string& id, const Step& step) {
    const std::string subject = online::record_subject(id);
    const std::string body = online::encode_record(*step.verdict.append);
    natsMsg* msg = nullptr;
    natsStatus s =
        natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
    if (s == NATS_OK) {
        s = natsMsgHeader_Set(msg, std::string(EXPECTED_LAST).c_str(),
                              std::to_string(step.expected).c_str());
    }
    if (s == NATS_OK) {
        jsPubOptions options;
        jsPubOptions_Init(&options);
        options.MaxWait = APPEND_WAIT_MS;
        s = js_PublishMsgAsync(js_, &msg, &options);
    }
    natsMsg_Destroy(msg);  // the client library's now, unless it was refused
    if (s != NATS_OK) {
        log("cannot append to a game's record: " + status_text(s));
        return false;
    }
    return true;
}

// The games' records in the stream, as this referee's connection reads them.
class Referee::JetStreamRecords : public RecordReader {
public:
    explicit JetStreamRecords(Referee& referee) : referee_(referee) {}
    bool refresh(const std::string& id, Game& game, Copy copy) override {
        return referee_.refresh(id, game, copy);
    }

private:
    Referee& referee_;
};

void Referee::create_game(const std::string& id, const online::Record& first) {
    const std::string subject = online::record_subject(id);
    const std::string body = online::encode_record(first);
    natsMsg* msg = nullptr;
    natsStatus s =
        natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
    if (s == NATS_OK) {
        s = natsMsgHeader_Set(msg, std::string(EXPECTED_LAST).c_str(), "0");
    }
    jsPubAck* ack = nullptr;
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
        log("cannot make a rematch's game: " + status_text(s));
    }
}

void Referee::reply(natsMsg* msg, const std::string& answer) {
    natsConnection_Publish(nc_, natsMsg_GetReply(msg), answer.data(),
                           static_cast<int>(answer.size()));
    natsMsg_Destroy(msg);
}

// On the client library's thread: what can be refused without the record is refused here; the rest
// goes to its game's worker.
void Referee::on_request(natsMsg* msg) {
    const char* reply_to = natsMsg_GetReply(msg);
    // Only a reply subject of the form the server or a client library makes is answered: a
    // referee publishes with rights no player has, so a request must not choose where.
    if (reply_to == nullptr || !answerable(reply_to) || nc_ == nullptr || shards_.empty()) {
        std::lock_guard lock(mutex_);
        count(reply_to == nullptr ? "no reply subject" : "a reply subject not answered");
        natsMsg_Destroy(msg);
        return;
    }
    // Every request counts against its sender's allowance, understood or not. The sender is the
    // connection the server vouches for, whatever reply subject it names.
    const char* info = nullptr;
    natsMsgHeader_Get(msg, REQUEST_INFO_HEADER, &info);
    const std::string sender = requester_of(info != nullptr ? info : "", reply_to);
    bool within = false;
    {
        std::lock_guard lock(mutex_);
        within = allowed(sender);
    }
    const std::string_view subject = natsMsg_GetSubject(msg);
    // "quillane.propose.<game>" from a server that does not partition, with the partition's
    // number before the game from one that does.
    const auto dots = std::count(subject.begin(), subject.end(), '.');
    auto read =
        within
            ? read_request(subject,
                           std::string_view(natsMsg_GetData(msg),
                                            static_cast<std::size_t>(natsMsg_GetDataLength(msg))))
            : std::variant<Request, std::string>(std::string("too many requests, try again later"));
    std::string refusal;
    std::string token;
    if (auto* reason = std::get_if<std::string>(&read)) {
        refusal = *reason;
    } else {
        const Request& request = std::get<Request>(read);
        token = request.token;
        if (request.makes_game()) {
            bool may = false;
            {
                std::lock_guard lock(mutex_);
                may = may_create(sender);
            }
            if (!may) {
                refusal = "too many new games, try again later";
            } else if (!room_) {
                refusal = "no room for new games on this server now, try again later";
            }
        }
    }
    if (refusal.empty()) {
        Request& request = std::get<Request>(read);
        if ((request.kind == Kind::propose || request.kind == Kind::act ||
             request.kind == Kind::history) &&
            options_.share_games && dots == 2 && !warned_unmapped_.exchange(true)) {
            log("requests come without a partition: the server does not map the games' subjects "
                "(see server/quillane.conf), so any referee judges any game");
        }
        Shard& shard = shard_of(request.game);
        // A partition's requests come in order on its own subscription's thread: judged right
        // there, without waking a worker.
        if (dots == 3) {
            std::lock_guard judging(shard.judging);
            judge_one(shard, msg, request);
            return;
        }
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
    reply(msg, online::with_token(online::encode_refusal(refusal), token));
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
        std::lock_guard judging(shard.judging);
        if (msg == nullptr) {
            judge_waiting(shard, request.game);
        } else {
            judge_one(shard, msg, request);
        }
    }
}

Referee::Shard& Referee::shard_of(const std::string& game) {
    return *shards_[static_cast<std::size_t>(online::partition_of(game)) % shards_.size()];
}

void Referee::judge_one(Shard& shard, natsMsg* msg, const Request& request) {
    if (shard.in_flight.count(request.game) > 0 || shard.waiting.count(request.game) > 0) {
        auto& waiting = shard.waiting[request.game];
        if (waiting.size() >= WORKER_QUEUE) {
            finish(msg, request,
                   Outcome{online::encode_refusal("busy, try again"),
                           "busy, try again",
                           std::nullopt,
                           false,
                           {}});
            return;
        }
        waiting.emplace_back(msg, request);
        return;
    }
    JetStreamRecords records(*this);
    carry(shard, msg, request, begin(records, cached(shard, request.game), request));
}

void Referee::carry(Shard& shard, natsMsg* msg, Request request, Step step) {
    while (!step.done) {
        if (append_async(request.game, step)) {
            const std::string id = request.game;
            shard.in_flight.emplace(id, Shard::InFlight{msg, std::move(request), std::move(step)});
            return;
        }
        JetStreamRecords records(*this);
        step = after_append(records, cached(shard, request.game), request, std::move(step),
                            std::nullopt);
    }
    finish(msg, request, *step.done);
}

// On the thread delivering the appends' answers.
void Referee::on_appended(natsMsg* sent, std::optional<std::uint64_t> seq, int code, int status) {
    if (appends_closed_) {
        return;
    }
    const auto id = online::game_of_subject(natsMsg_GetSubject(sent), "record");
    if (!id || shards_.empty()) {
        return;
    }
    Shard& shard = shard_of(*id);
    std::lock_guard judging(shard.judging);
    const auto it = shard.in_flight.find(*id);
    if (it == shard.in_flight.end()) {
        return;
    }
    Shard::InFlight flight = std::move(it->second);
    shard.in_flight.erase(it);
    if (!seq) {
        if (code == JSStreamWrongLastSequenceErr) {
            seq = 0;
            std::lock_guard lock(mutex_);
            counted_.races += 1;
        } else {
            log("cannot append to a game's record: " +
                status_text(static_cast<natsStatus>(status == NATS_OK ? NATS_ERR : status)));
        }
    }
    // After a lost race this reads the record on from the leader, holding up the other answers for
    // that long; races are rare once each game has one referee.
    JetStreamRecords records(*this);
    Step step =
        after_append(records, cached(shard, *id), flight.request, std::move(flight.step), seq);
    carry(shard, flight.msg, std::move(flight.request), std::move(step));
    // What waited behind the append is judged by the worker, leaving this thread to the answers.
    if (shard.in_flight.count(*id) == 0 && shard.waiting.count(*id) > 0) {
        {
            std::lock_guard lock(shard.mutex);
            Request resume;
            resume.game = *id;
            shard.queue.emplace_back(nullptr, std::move(resume));
        }
        shard.wake.notify_one();
    }
}

// Judges the requests that waited behind the game's append, in order, until one appends again.
void Referee::judge_waiting(Shard& shard, const std::string& game) {
    JetStreamRecords records(*this);
    while (shard.in_flight.count(game) == 0) {
        const auto it = shard.waiting.find(game);
        if (it == shard.waiting.end()) {
            return;
        }
        auto [msg, request] = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) {
            shard.waiting.erase(it);
        }
        carry(shard, msg, request, begin(records, cached(shard, game), request));
    }
}

void Referee::finish(natsMsg* msg, const Request& request, const Outcome& outcome) {
    {
        std::lock_guard lock(mutex_);
        if (!outcome.refusal.empty()) {
            count(outcome.refusal);
        } else if (outcome.appended) {
            (request.kind == Kind::propose ? counted_.accepted_presses
             : request.kind == Kind::act   ? counted_.accepted_acts
                                           : counted_.accepted_seats) += 1;
        }
    }
    // The rematch's game is there before either player hears of it.
    if (outcome.then_create) {
        create_game(outcome.then_create->first, outcome.then_create->second);
    }
    if (outcome.live) {
        const std::string live = online::encode_live(*outcome.live);
        natsConnection_Publish(nc_, online::live_subject(request.game).c_str(), live.data(),
                               static_cast<int>(live.size()));
    }
    reply(msg, online::with_token(outcome.reply, request.token));
}

}  // namespace quillane::referee
