// The referee's requests: refused at once, or judged one at a time per game against its record,
// appended without waiting, and answered once the server has answered the append.
#include "referee/dispatch.hpp"

#include <algorithm>

#include "online/nats/connect.hpp"
#include "referee/log.hpp"

namespace quillane::referee {

namespace {

// The cache is only a cache: past this many games it starts again from the record.
constexpr std::size_t MAX_CACHED_GAMES = 10000;
// Games are judged in groups, one group for each partition (see the header for who judges them).
constexpr std::size_t WORKERS = online::PARTITIONS;
// Requests waiting for one worker before further ones are refused "busy".
constexpr std::size_t WORKER_QUEUE = 4096;
// How often each worker looks for appends unanswered for too long.
constexpr auto LOOK_FOR_UNANSWERED = std::chrono::seconds(1);
// Queued requests per subscription before the client library drops further ones.
constexpr int PENDING_MESSAGES = 4096;
constexpr int PENDING_BYTES = 4 * 1024 * 1024;

}  // namespace

void Dispatch::on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    static_cast<Dispatch*>(closure)->on_request(msg);
}

void Dispatch::on_ack(jsCtx*, natsMsg* sent, jsPubAck* ack, jsPubAckErr* error, void* closure) {
    std::optional<std::uint64_t> seq;
    if (ack != nullptr) {
        seq = ack->Sequence;
    }
    static_cast<Dispatch*>(closure)->on_appended(sent, seq, error ? error->ErrCode : 0,
                                                 error ? error->Err : NATS_OK);
}

void Dispatch::hear_appends(jsOptions& options) {
    options.PublishAsync.AckHandler = on_ack;
    options.PublishAsync.AckHandlerClosure = this;
}

void Dispatch::start(natsConnection* nc) {
    nc_ = nc;
    for (std::size_t i = 0; i < WORKERS; ++i) {
        shards_.push_back(std::make_unique<Shard>(games_cached_, MAX_CACHED_GAMES / WORKERS));
        Shard& shard = *shards_.back();
        shard.thread = std::thread([this, &shard] { work(shard); });
    }
}

std::string Dispatch::listen(natsSubscription** sub, const std::string& subject) {
    natsStatus s = natsConnection_QueueSubscribe(
        sub, nc_, subject.c_str(), std::string(online::QUEUE_GROUP).c_str(), on_message, this);
    if (s == NATS_OK) {
        s = natsSubscription_SetPendingLimits(*sub, PENDING_MESSAGES, PENDING_BYTES);
    }
    if (s != NATS_OK) {
        natsSubscription_Destroy(*sub);
        *sub = nullptr;
        return "cannot listen on " + subject + ": " + nats::status_text(s);
    }
    return {};
}

void Dispatch::reply(natsMsg* msg, const std::string& answer) {
    natsConnection_Publish(nc_, natsMsg_GetReply(msg), answer.data(),
                           static_cast<int>(answer.size()));
}

// On the client library's thread: what can be refused without the record is refused here; the rest
// is judged here (a partition's requests) or goes to its game's worker.
void Dispatch::on_request(natsMsg* msg) {
    const char* reply_to = natsMsg_GetReply(msg);
    // Only a reply subject of the form the server or a client library makes is answered: a
    // referee publishes with rights no player has, so a request must not choose where.
    if (reply_to == nullptr || !answerable(reply_to) || nc_ == nullptr || shards_.empty()) {
        counts_.refused(reply_to == nullptr ? "no reply subject" : "a reply subject not answered");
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
        std::lock_guard lock(allowances_mutex_);
        within = requests_.take(sender, std::chrono::steady_clock::now());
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
                std::lock_guard lock(allowances_mutex_);
                may = creates_.take(sender, std::chrono::steady_clock::now());
            }
            if (!may) {
                refusal = "too many new games, try again later";
            } else if (!stream_.room()) {
                refusal = "no room for new games on this server now, try again later";
            }
        }
    }
    if (refusal.empty()) {
        Request& request = std::get<Request>(read);
        if ((request.kind == Kind::propose || request.kind == Kind::act ||
             request.kind == Kind::history) &&
            share_games_ && dots == 2 && !warned_unmapped_.exchange(true)) {
            log("requests come without a partition: the server does not map the games' subjects "
                "(see server/quillane.conf), so any referee judges any game");
        }
        Shard& shard = shard_of(request.game);
        // A partition's requests come in order on its own subscription's thread: judged right
        // there, without waking a worker.
        if (dots == 3) {
            std::lock_guard judging(shard.judging);
            judge_one(shard, msg, std::move(request));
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
    counts_.refused(refusal);
    reply(msg, online::with_token(online::encode_refusal(refusal), token));
    natsMsg_Destroy(msg);
}

void Dispatch::work(Shard& shard) {
    auto next_look = std::chrono::steady_clock::now() + LOOK_FOR_UNANSWERED;
    for (;;) {
        std::unique_lock lock(shard.mutex);
        shard.wake.wait_until(lock, next_look, [&] { return shard.done || !shard.queue.empty(); });
        if (shard.done && shard.queue.empty()) {
            return;
        }
        if (const auto now = std::chrono::steady_clock::now(); now >= next_look) {
            lock.unlock();
            next_look = now + LOOK_FOR_UNANSWERED;
            give_up_unanswered(shard);
            continue;
        }
        auto [msg, request] = std::move(shard.queue.front());
        shard.queue.pop_front();
        lock.unlock();
        std::lock_guard judging(shard.judging);
        if (msg == nullptr) {
            judge_waiting(shard, request.game);
        } else {
            judge_one(shard, msg, std::move(request));
        }
    }
}

Shard& Dispatch::shard_of(std::string_view game) {
    return *shards_[static_cast<std::size_t>(online::partition_of(game)) % shards_.size()];
}

void Dispatch::judge_one(Shard& shard, natsMsg* msg, Request request) {
    if (shard.in_play(request.game)) {
        auto& waiting = shard.waiting[request.game];
        if (waiting.size() >= WORKER_QUEUE) {
            finish(shard, msg, request, refused_outcome("busy, try again"));
            return;
        }
        waiting.emplace_back(msg, std::move(request));
        return;
    }
    Step step = begin(records_, shard.cached(request.game), request);
    carry(shard, msg, std::move(request), std::move(step));
}

void Dispatch::carry(Shard& shard, natsMsg* msg, Request request, Step step) {
    while (!step.done) {
        if (const natsMsg* sent = records_.append(request.game, step)) {
            std::string id = request.game;
            shard.in_flight.emplace(std::move(id),
                                    Shard::InFlight{msg, std::move(request), std::move(step), sent,
                                                    std::chrono::steady_clock::now()});
            return;
        }
        step = after_append(records_, shard.cached(request.game), request, std::move(step),
                            std::nullopt);
    }
    finish(shard, msg, request, *step.done);
}

// On the thread delivering the appends' answers.
void Dispatch::on_appended(natsMsg* sent, std::optional<std::uint64_t> seq, int code, int status) {
    if (appends_closed_ || shards_.empty()) {
        natsMsg_Destroy(sent);
        return;
    }
    // The subject is this referee's own (Records::append), named after the game.
    const std::string_view subject = natsMsg_GetSubject(sent);
    const std::string_view id = subject.substr(subject.rfind('.') + 1);
    Shard& shard = shard_of(id);
    std::lock_guard judging(shard.judging);
    const auto it = shard.in_flight.find(id);
    // None awaited, or another: an answer come after the append was given up on.
    if (it == shard.in_flight.end() || it->second.appended != sent) {
        natsMsg_Destroy(sent);
        return;
    }
    shard.let_go(sent);
    answered(shard, shard.in_flight.extract(it), seq, code, status);
}

void Dispatch::answered(Shard& shard, InFlightNode flight, std::optional<std::uint64_t> seq,
                        int code, int status) {
    // Taken out whole: its key names the game for what follows.
    const std::string& game = flight.key();
    if (!seq) {
        if (code == JSStreamWrongLastSequenceErr) {
            seq = 0;
            counts_.lost_append();
        } else {
            log("cannot append to a game's record: " +
                nats::status_text(static_cast<natsStatus>(status == NATS_OK ? NATS_ERR : status)));
        }
    }
    // After a lost race this reads the record on from the leader, holding up the other answers for
    // that long; races are rare once each game has one referee.
    Shard::InFlight& done = flight.mapped();
    Step step = after_append(records_, shard.cached(game), done.request, std::move(done.step), seq);
    carry(shard, done.msg, std::move(done.request), std::move(step));
    // What waited behind the append is judged by the worker, leaving this thread to the answers.
    if (shard.in_flight.count(game) == 0 && shard.waiting.count(game) > 0) {
        {
            std::lock_guard lock(shard.mutex);
            Request resume;
            resume.game = game;
            shard.queue.emplace_back(nullptr, std::move(resume));
        }
        shard.wake.notify_one();
    }
}

// On the shard's worker, every LOOK_FOR_UNANSWERED: appends unanswered for APPEND_WAIT_MS are
// answered as unwritten (the record, read again, says whether they were), as libnats would have.
void Dispatch::give_up_unanswered(Shard& shard) {
    {
        std::lock_guard judging(shard.judging);
        const auto given_up = shard.unanswered_since(std::chrono::steady_clock::now() -
                                                     std::chrono::milliseconds(APPEND_WAIT_MS));
        for (const std::string& id : given_up) {
            answered(shard, shard.in_flight.extract(id), std::nullopt, 0, NATS_TIMEOUT);
        }
        unanswered_ += given_up.size();
    }
    // The client library holds what was given up on until an answer comes, which it may never:
    // let go of it once no append is awaited, the shards held so that none goes out meanwhile.
    if (unanswered_ == 0) {
        return;
    }
    std::vector<std::unique_lock<std::mutex>> all;
    for (auto& each : shards_) {
        all.emplace_back(each->judging);
        if (!each->in_flight.empty()) {
            return;
        }
    }
    records_.drop_unanswered();
    unanswered_ = 0;
}

// Judges the requests that waited behind the game's append, in order, until one appends again.
void Dispatch::judge_waiting(Shard& shard, const std::string& game) {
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
        Step step = begin(records_, shard.cached(game), request);
        carry(shard, msg, std::move(request), std::move(step));
    }
}

void Dispatch::finish(Shard& shard, natsMsg* msg, const Request& request, const Outcome& outcome) {
    if (!outcome.refusal.empty()) {
        counts_.refused(outcome.refusal);
    } else if (outcome.appended) {
        counts_.accepted(request.kind);
    }
    // The rematch's game is there before either player hears of it.
    if (outcome.then_create) {
        records_.create(outcome.then_create->first, outcome.then_create->second);
    }
    if (outcome.live) {
        const std::string live = online::encode_live(*outcome.live);
        natsConnection_Publish(nc_, online::live_subject(request.game).c_str(), live.data(),
                               static_cast<int>(live.size()));
    }
    reply(msg, online::with_token(outcome.reply, request.token));
    shard.let_go(msg);
}

Purge Dispatch::forget(const std::string& game, const std::function<bool()>& remove) {
    Shard& shard = shard_of(game);
    std::lock_guard judging(shard.judging);
    return shard.forget(game, remove);
}

void Dispatch::stop() {
    records_.wait_for_appends();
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
    records_.wait_for_appends();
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
        shard->let_go_all();
    }
}

}  // namespace quillane::referee
