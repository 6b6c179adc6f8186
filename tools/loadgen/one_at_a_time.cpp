// The load of presses one at a time: a table a game, its connection asking and waiting.
#include "one_at_a_time.hpp"

#include <nats/nats.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "connections.hpp"
#include "engine/rules.hpp"
#include "online/wire/wire.hpp"

namespace quillane::loadgen {

namespace {

using Clock = std::chrono::steady_clock;

// Both seats are played over the one connection. `game` is the local copy that decides whose turn
// it is, and `n` is the number of the latest press proposed, so the first is 1.
struct Table {
    natsConnection* nc = nullptr;  // the game's own connection
    std::string code;
    std::string id;
    std::string secrets[2];
    engine::Game game;
    std::uint64_t n = 0;
};

// What the listener hears, against when each press was proposed.
struct Heard {
    std::mutex mutex;
    // Keyed by game id and press number. A press is entered before it is proposed and taken out
    // when first heard.
    std::map<std::pair<std::string, std::uint64_t>, Clock::time_point> sent;
    std::vector<double> live_ms;
    bool done = false;  // the subscription's last message handled
    std::condition_variable finished;
};

// Sets the flag under the mutex, so the wait at the end of the run cannot miss it between its
// check and its sleep.
void on_done(void* closure) {
    auto& heard = *static_cast<Heard*>(closure);
    std::lock_guard lock(heard.mutex);
    heard.done = true;
    heard.finished.notify_all();
}

void on_live(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
    // Read first, so that decoding and waiting for the mutex do not count as the press's travel
    // time.
    const auto now = Clock::now();
    const auto live = online::decode_live(std::string_view(
        natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
    // A copy, because the library's text goes with the message destroyed next.
    const std::string subject = natsMsg_GetSubject(msg);
    natsMsg_Destroy(msg);
    if (!live || !std::holds_alternative<online::PressRecord>(*live.value)) {
        return;
    }
    auto& heard = *static_cast<Heard*>(closure);
    // The id is what follows the last dot: "quillane.live.abc" gives "abc".
    const std::string id = subject.substr(subject.rfind('.') + 1);
    std::lock_guard lock(heard.mutex);
    // A press without an entry is ignored, and erasing the entry below makes a repeated message
    // count once.
    const auto it = heard.sent.find({id, std::get<online::PressRecord>(*live.value).n});
    if (it != heard.sent.end()) {
        heard.live_ms.push_back(
            std::chrono::duration<double, std::milli>(now - it->second).count());
        heard.sent.erase(it);
    }
}

// Blocks for up to 5000 ms. A timeout or other failure gives "", the same as an empty reply.
std::string request(natsConnection* nc, const std::string& subject, const std::string& body) {
    natsMsg* reply = nullptr;
    if (natsConnection_Request(&reply, nc, subject.c_str(), body.data(),
                               static_cast<int>(body.size()), 5000) != NATS_OK) {
        return "";
    }
    std::string text(natsMsg_GetData(reply),
                     static_cast<std::size_t>(natsMsg_GetDataLength(reply)));
    natsMsg_Destroy(reply);
    return text;
}

// Serves a new table and a restart alike. The join is sent only after the create has been answered
// or has failed.
void open(Table& t) {
    t.code = online::new_code();
    t.id = online::game_id(t.code);
    t.secrets[0] = online::new_secret();
    t.secrets[1] = online::new_secret();
    t.game = engine::Game{};
    t.n = 0;
    request(t.nc, std::string(online::CREATE_SUBJECT),
            online::encode(online::CreateRequest{t.code, online::Seat::black, t.secrets[0]}));
    request(t.nc, std::string(online::JOIN_SUBJECT),
            online::encode(online::JoinRequest{t.code, t.secrets[1]}));
}

struct Connections {
    std::vector<natsConnection*> all;
    ~Connections() {
        for (auto* nc : all) {
            natsConnection_Destroy(nc);
        }
    }
    natsConnection* add(const std::string& url) {
        natsConnection* nc = connect_plain(url);
        if (nc != nullptr) {
            all.push_back(nc);
        }
        return nc;
    }
};

}  // namespace

OneAtATime one_at_a_time(const std::string& url, int games, long presses, std::string& problem) {
    OneAtATime out;
    // Outlives the connections, whose threads may still be handing it a message.
    Heard heard;
    Connections connections;
    natsConnection* listener = connections.add(url);
    if (listener == nullptr) {
        problem = "cannot connect to " + url;
        return out;
    }
    natsSubscription* sub = nullptr;
    // The `*` stands for one whole part of a subject, so this one subscription hears every table,
    // also after a restart changes its id.
    if (natsConnection_Subscribe(&sub, listener, "quillane.live.*", on_live, &heard) != NATS_OK ||
        natsSubscription_SetOnCompleteCB(sub, on_done, &heard) != NATS_OK) {
        natsSubscription_Destroy(sub);
        problem = "cannot listen to the games";
        return out;
    }
    // Waits for the server's answer, so the subscription is in place before another connection
    // proposes a press.
    natsConnection_Flush(listener);

    std::vector<std::unique_ptr<Table>> tables;
    for (int g = 0; g < games; ++g) {
        auto table = std::make_unique<Table>();
        table->nc = connections.add(url);
        if (table->nc == nullptr) {
            problem = "cannot connect to " + url;
            // The non-empty `problem` skips the press loop, but the listener is still shut down in
            // order below.
            break;
        }
        open(*table);
        tables.push_back(std::move(table));
    }
    std::mt19937 random(1);
    for (long i = 0; i < presses && problem.empty(); ++i) {
        // Tables take turns: with 3 games, presses 0, 1, 2, 3 go to tables 0, 1, 2, 0. `games`
        // must be above zero if `presses` is.
        Table& t = *tables[static_cast<std::size_t>(i % games)];
        if (t.game.winner != engine::Stone::none) {
            ++out.finished;
            open(t);
        }
        // Picks 0 to 20 are cast straight to a press, while 21, 22 and 23 all end the turn, giving
        // that at least 3 chances in 24.
        const int pick = static_cast<int>(random() % 24);
        const auto press = pick >= 21 ? engine::Press::end_turn : static_cast<engine::Press>(pick);
        const auto seat =
            t.game.mover == engine::Stone::black ? online::Seat::black : online::Seat::white;
        const std::uint64_t n = ++t.n;
        const std::string body = online::encode(
            online::ProposeRequest{seat, t.secrets[static_cast<int>(seat)], n, press});
        const auto start = Clock::now();
        {
            std::lock_guard lock(heard.mutex);
            // Entered before the request, since the live message can arrive before the reply. The
            // lock ends with this block because `on_live` needs it while the request waits.
            heard.sent[{t.id, n}] = start;
        }
        const std::string reply = request(t.nc, online::propose_subject(t.id), body);
        // Refused presses are timed too, and one that times out adds about 5000 ms.
        out.reply_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!online::decode_propose_reply(reply)) {
            ++out.refused;
            t.game.winner = engine::Stone::black;  // start that table again
            continue;
        }
        // Only an accepted press changes the local game, which keeps its mover in step with the
        // referee's.
        t.game.press(press);
    }
    out.presses = problem.empty() ? presses : 0;
    // Brings in what the server had already sent to the listener before the subscription ends.
    natsConnection_Flush(listener);
    natsSubscription_Unsubscribe(sub);
    std::unique_lock lock(heard.mutex);
    // The predicate covers a flag set before the wait began. After two seconds the run goes on
    // with the times it has.
    heard.finished.wait_for(lock, std::chrono::seconds(2), [&] { return heard.done; });
    out.live_ms = std::move(heard.live_ms);
    lock.unlock();
    natsSubscription_Destroy(sub);
    return out;
}

}  // namespace quillane::loadgen
