// The games' stream as the referee keeps it: made (or brought to this referee's size) at start,
// looked at every few seconds for room, and swept of games nobody has pressed in for too long.
#include <nats/nats.h>

#include <thread>

#include "referee/log.hpp"
#include "referee/referee.hpp"

namespace quillane::referee {
namespace {

std::string status_text(natsStatus s) {
    return natsStatus_GetText(s);
}

// How often the store's size is looked at: new games are refused within this long of its filling.
constexpr auto LOOK_EVERY = std::chrono::seconds(5);
// Record messages one sweep looks at before it lets the others' work go first.
constexpr std::size_t SWEEP_BUDGET = 10000;

std::string size_text(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

// How long between sweeps: often enough that a game is removed within a twentieth of its time
// past the limit, never more than hourly, never more than once a second.
std::chrono::seconds sweep_every(const KeepPolicy& keep) {
    auto shortest = std::chrono::seconds(std::chrono::hours(1) * 20);
    for (const auto age : {keep.unfinished, keep.finished}) {
        if (age.count() > 0) {
            shortest = std::min(shortest, age);
        }
    }
    return std::clamp(shortest / 20, std::chrono::seconds(1),
                      std::chrono::seconds(std::chrono::hours(1)));
}

}  // namespace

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
    const std::string name(online::STREAM);
    natsStatus s = js_GetStreamInfo(&info, js_, name.c_str(), nullptr, &code);
    const auto max_bytes = static_cast<int64_t>(options_.store_bytes);
    if (s == NATS_OK) {
        jsStreamConfig* config = info->Config;
        if (config && config->Replicas != options_.replicas) {
            log("the stream " + name + " keeps " + std::to_string(config->Replicas) +
                " copies, not the " + std::to_string(options_.replicas) +
                " asked for: it was made that way");
        }
        may_purge_ = !(config && config->DenyPurge);
        if (!may_purge_) {
            log("the stream " + name +
                " was made with purges denied: games nobody plays are kept for ever");
        }
        // A stream made before the store had a size, or with another: this referee's size, and
        // a full store refuses new messages rather than dropping the oldest games'.
        if (config && (config->MaxBytes != max_bytes || config->Discard != js_DiscardNew)) {
            config->MaxBytes = max_bytes;
            config->Discard = js_DiscardNew;
            jsStreamInfo* updated = nullptr;
            s = js_UpdateStream(&updated, js_, config, nullptr, &code);
            if (s != NATS_OK) {
                jsStreamInfo_Destroy(info);
                const char* detail = nats_GetLastError(nullptr);
                return "cannot give the stream its size: " + status_text(s) +
                       (detail && *detail ? std::string(" (") + detail + ")" : "");
            }
            jsStreamInfo_Destroy(updated);
            log("the stream " + name + " now holds at most " + size_text(options_.store_bytes));
        }
        jsStreamInfo_Destroy(info);
        return {};
    }
    if (s != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
        return "cannot look up the stream: " + status_text(s);
    }
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    const std::string subject(online::RECORD_SUBJECTS);
    const char* subjects[] = {subject.c_str()};
    config.Name = name.c_str();
    config.Subjects = subjects;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Retention = js_LimitsPolicy;
    config.Replicas = options_.replicas;
    config.MaxMsgSize = static_cast<int32_t>(online::MAX_REQUEST_BYTES);
    config.MaxBytes = max_bytes;
    config.Discard = js_DiscardNew;
    config.AllowDirect = true;
    // A record is only ever appended to; a whole game is removed when nobody has played it for
    // long (the referees alone may ask).
    config.DenyDelete = true;
    config.DenyPurge = false;
    s = js_AddStream(&info, js_, &config, nullptr, &code);
    if (s == NATS_OK) {
        jsStreamInfo_Destroy(info);
        log("created the stream " + name + " (" + std::to_string(options_.replicas) +
            (options_.replicas == 1 ? " copy, " : " copies, ") + "at most " +
            size_text(options_.store_bytes) + ")");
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

bool Referee::look_at_store() {
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    if (js_GetStreamInfo(&info, js_, std::string(online::STREAM).c_str(), nullptr, &code) !=
        NATS_OK) {
        return false;
    }
    const std::uint64_t used = info->State.Bytes;
    const auto max = static_cast<std::uint64_t>(info->Config ? info->Config->MaxBytes : 0);
    jsStreamInfo_Destroy(info);
    store_used_ = used;
    const bool room = room_for_new_games(used, max);
    if (room_.exchange(room) != room) {
        log(room ? "the store has room for new games again (" + size_text(used) + " of " +
                       size_text(max) + ")"
                 : "the store is nearly full (" + size_text(used) + " of " + size_text(max) +
                       "): new games are refused, the games in progress go on");
    }
    return true;
}

// The stream as a sweep reads it, through this referee's connection.
class Referee::SweptStream final : public SweptStore {
public:
    explicit SweptStream(Referee& referee) : referee_(referee) {}

    std::optional<Message> next(std::uint64_t from, bool& failed) override {
        jsDirectGetMsgOptions get;
        jsDirectGetMsgOptions_Init(&get);
        get.Sequence = std::max<std::uint64_t>(from, 1);
        const std::string all(online::RECORD_SUBJECTS);
        get.NextBySubject = all.c_str();
        natsMsg* msg = nullptr;
        const natsStatus s =
            js_DirectGetMsg(&msg, referee_.js_, std::string(online::STREAM).c_str(), nullptr, &get);
        if (s == NATS_NOT_FOUND) {
            return std::nullopt;
        }
        if (s != NATS_OK) {
            failed = true;
            return std::nullopt;
        }
        Message m;
        m.seq = natsMsg_GetSequence(msg);
        m.game = online::game_of_subject(natsMsg_GetSubject(msg), "record").value_or("");
        m.written = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
            std::chrono::nanoseconds(natsMsg_GetTime(msg))));
        natsMsg_Destroy(msg);
        return m;
    }

    std::optional<WallClock::time_point> last_written(const std::string& game) override {
        jsDirectGetMsgOptions get;
        jsDirectGetMsgOptions_Init(&get);
        const std::string subject = online::record_subject(game);
        get.LastBySubject = subject.c_str();
        natsMsg* msg = nullptr;
        if (js_DirectGetMsg(&msg, referee_.js_, std::string(online::STREAM).c_str(), nullptr,
                            &get) != NATS_OK) {
            return std::nullopt;
        }
        const auto written = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
            std::chrono::nanoseconds(natsMsg_GetTime(msg))));
        natsMsg_Destroy(msg);
        return written;
    }

    std::optional<bool> over(const std::string& game) override {
        Game record;
        if (!referee_.refresh(game, record, Copy::leader)) {
            return std::nullopt;
        }
        return record.over();
    }

    bool purge(const std::string& game) override {
        // Under the game's lock, and out of the cache with it: no request of the game is judged
        // on a copy of a record that is gone.
        Shard& shard = referee_.shard_of(game);
        std::lock_guard judging(shard.judging);
        if (shard.in_flight.count(game) > 0) {
            return true;  // pressed at this very moment: not untouched after all
        }
        const std::string subject = online::record_subject(game);
        jsOptions options;
        jsOptions_Init(&options);
        options.Stream.Purge.Subject = subject.c_str();
        jsErrCode code = static_cast<jsErrCode>(0);
        const natsStatus s =
            js_PurgeStream(referee_.js_, std::string(online::STREAM).c_str(), &options, &code);
        shard.games.erase(game);
        if (s != NATS_OK) {
            log("cannot remove an untouched game: " + status_text(s));
            return false;
        }
        return true;
    }

private:
    Referee& referee_;
};

void Referee::keep_store() {
    const auto every = sweep_every(options_.keep);
    auto next_look = std::chrono::steady_clock::now();
    auto next_sweep =
        next_look + std::min<std::chrono::steady_clock::duration>(every, std::chrono::minutes(1));
    // Each pass goes on from where it stopped: the record's old messages are looked at once.
    std::uint64_t cursors[2] = {0, 0};
    const SweepPass passes[2] = {{options_.keep.unfinished, false}, {options_.keep.finished, true}};
    std::unique_lock lock(store_mutex_);
    for (;;) {
        store_changed_.wait_until(lock, std::min(next_look, next_sweep),
                                  [this] { return store_done_; });
        if (store_done_) {
            return;
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_look) {
            look_at_store();
            next_look = now + LOOK_EVERY;
        }
        if (now >= next_sweep) {
            next_sweep = now + every;
            SweptStream store(*this);
            const auto mine = [this](const std::string& game) {
                return (serving_mask_.load() >> online::partition_of(game)) & 1U;
            };
            std::size_t removed = 0;
            for (int i = 0; i < 2 && may_purge_; ++i) {
                if (passes[i].older_than.count() == 0) {
                    continue;
                }
                const auto result =
                    sweep(store, passes[i], WallClock::now(), cursors[i], SWEEP_BUDGET, mine);
                cursors[i] = result.cursor;
                removed += result.removed;
                if (!result.caught_up && !result.failed) {
                    next_sweep = now;  // more to look at: on with it after a look at the store
                }
            }
            if (removed > 0) {
                std::lock_guard counts(mutex_);
                counted_.removed_games += removed;
            }
        }
        lock.lock();
    }
}

}  // namespace quillane::referee
