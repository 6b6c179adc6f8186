// The games' stream as the referee keeps it: made (or brought to this referee's size) at start,
// looked at every few seconds for room, and swept of games nobody has pressed in for too long.
#include "referee/stream.hpp"

#include <nats/nats.h>

#include <algorithm>

#include "online/nats/connect.hpp"
#include "referee/log.hpp"

namespace quillane::referee {
namespace {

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

std::string Stream::ensure(jsCtx* js) {
    js_ = js;
    // A cluster answers JetStream requests only once its servers have chosen a leader among them,
    // and a stream is only made on enough of them: until then, ask again.
    const auto until = std::chrono::steady_clock::now() + options_.connect_for;
    std::string error;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        error = try_ensure();
        if (error.empty() || std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return error;
}

std::string Stream::try_ensure() {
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
                return "cannot give the stream its size: " + nats::status_and_detail(s);
            }
            jsStreamInfo_Destroy(updated);
            log("the stream " + name + " now holds at most " + size_text(options_.store_bytes));
        }
        jsStreamInfo_Destroy(info);
        return {};
    }
    if (s != NATS_NOT_FOUND && code != JSStreamNotFoundErr) {
        return "cannot look up the stream: " + nats::status_text(s);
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
    return "cannot create the stream: " + nats::status_and_detail(s);
}

bool Stream::look() {
    jsStreamInfo* info = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    if (js_GetStreamInfo(&info, js_, std::string(online::STREAM).c_str(), nullptr, &code) !=
        NATS_OK) {
        return false;
    }
    const std::uint64_t used = info->State.Bytes;
    const auto max = static_cast<std::uint64_t>(info->Config ? info->Config->MaxBytes : 0);
    jsStreamInfo_Destroy(info);
    used_ = used;
    const bool room = room_for_new_games(used, max);
    if (room_.exchange(room) != room) {
        log(room ? "the store has room for new games again (" + size_text(used) + " of " +
                       size_text(max) + ")"
                 : "the store is nearly full (" + size_text(used) + " of " + size_text(max) +
                       "): new games are refused, the games in progress go on");
    }
    return true;
}

void Stream::keep(SweptStore& store, std::function<bool(const std::string&)> mine, Counts& counts) {
    // New games wait for the first look at the store's room; the sweeps begin later.
    look();
    thread_ =
        std::thread([this, &store, mine = std::move(mine), &counts] { run(store, mine, counts); });
}

void Stream::stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
}

void Stream::run(SweptStore& store, const std::function<bool(const std::string&)>& mine,
                 Counts& counts) {
    const auto every = sweep_every(options_.keep);
    auto next_look = std::chrono::steady_clock::now();
    auto next_sweep =
        next_look + std::min<std::chrono::steady_clock::duration>(every, std::chrono::minutes(1));
    // Each pass goes on from where it stopped: the record's old messages are looked at once.
    std::uint64_t cursors[2] = {0, 0};
    const SweepPass passes[2] = {{options_.keep.unfinished, false}, {options_.keep.finished, true}};
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait_until(lock, std::min(next_look, next_sweep), [this] { return done_; });
        if (done_) {
            return;
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_look) {
            look();
            next_look = now + LOOK_EVERY;
        }
        if (now >= next_sweep) {
            next_sweep = now + every;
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
                counts.removed(removed);
            }
        }
        lock.lock();
    }
}

}  // namespace quillane::referee
