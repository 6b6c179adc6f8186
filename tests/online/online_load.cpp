// Load for tools/measure-referee: many games at once, each press proposed by its own player's
// connection, timing the referee's reply and the press's arrival on the game's live subject.
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/rules.hpp"
#include "online/wire/wire.hpp"

namespace {

using namespace quillane;
using Clock = std::chrono::steady_clock;

// One simulated game. The local engine copy decides whose turn it is and when the game has ended,
// so it has to advance in step with what the referee accepts.
struct Table {
    natsConnection* nc = nullptr;  // the game's own connection
    std::string code;
    std::string id;
    // Indexed by the Seat value: open() creates the game as Black with the first and joins with
    // the second.
    std::string secrets[2];
    engine::Game game;
    std::uint64_t n = 0;
};

// Guards sent and live_ms, which the library's delivery thread and the main thread both use.
std::mutex heard_mutex;
// Start times keyed by game id and press number. An entry goes once its press is heard, so a
// repeated announcement adds no second sample.
std::map<std::pair<std::string, std::uint64_t>, Clock::time_point> sent;
std::vector<double> live_ms;

void on_live(natsConnection*, natsSubscription*, natsMsg* msg, void*) {
    // Taken before decoding and locking, so neither counts as latency.
    const auto now = Clock::now();
    const auto live =
        online::decode_live(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
    const std::string subject = natsMsg_GetSubject(msg);
    natsMsg_Destroy(msg);
    if (!live || !std::holds_alternative<online::PressRecord>(*live.value)) {
        return;
    }
    // The last token is the game id: "quillane.live.abc" gives "abc", matching the key main()
    // stored.
    const std::string id = subject.substr(subject.rfind('.') + 1);
    std::lock_guard lock(heard_mutex);
    const auto it = sent.find({id, std::get<online::PressRecord>(*live.value).n});
    if (it != sent.end()) {
        live_ms.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
        sent.erase(it);
    }
}

// Exits the program on failure, so callers need no null check.
natsConnection* connect(const char* url) {
    natsConnection* nc = nullptr;
    if (natsConnection_ConnectTo(&nc, url) != NATS_OK) {
        std::fprintf(stderr, "online_load: cannot connect to %s\n", url);
        std::exit(1);
    }
    return nc;
}

// Waits up to 5 seconds. Returns an empty string on any failure, which looks the same as a reply
// with no body.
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

// Starts a fresh game on the table, keeping its connection if it has one. The create request is
// answered or times out before the join goes out, since the join names the same code.
void open(Table& t, const char* url) {
    if (!t.nc) {
        t.nc = connect(url);
    }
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

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: online_load URL GAMES PRESSES\n");
        return 2;
    }
    const char* url = argv[1];
    // Zero, negative or non-numeric arguments become 1, which also keeps i % games from dividing
    // by zero.
    const int games = std::max(1, std::atoi(argv[2]));
    const long presses = std::max(1L, std::atol(argv[3]));

    natsConnection* listener = connect(url);
    natsSubscription* sub = nullptr;
    natsConnection_Subscribe(&sub, listener, "quillane.live.*", on_live, nullptr);
    // The server must have the subscription before the first press, because live messages sent
    // earlier would not be delivered to it.
    natsConnection_Flush(listener);

    std::vector<std::unique_ptr<Table>> tables;
    for (int g = 0; g < games; ++g) {
        tables.push_back(std::make_unique<Table>());
        open(*tables.back(), url);
    }
    // A fixed seed repeats the same sequence of picks on each run.
    std::mt19937 random(1);
    std::vector<double> reply_ms;
    long refused = 0;
    long finished = 0;
    for (long i = 0; i < presses; ++i) {
        // Tables take turns: with 3 games, presses 0 to 3 go to tables 0, 1, 2, 0. Each request
        // blocks, so one proposal is outstanding at a time.
        Table& t = *tables[static_cast<std::size_t>(i % games)];
        if (t.game.winner != engine::Stone::none) {
            ++finished;
            open(t, url);
        }
        // Picks 21, 22 and 23 all end the turn; 0 to 20 are used directly as Press values.
        const int pick = static_cast<int>(random() % 24);
        const auto press = pick >= 21 ? engine::Press::end_turn : static_cast<engine::Press>(pick);
        const auto seat =
            t.game.mover == engine::Stone::black ? online::Seat::black : online::Seat::white;
        const std::uint64_t n = ++t.n;
        const std::string body = online::encode(
            online::ProposeRequest{seat, t.secrets[static_cast<int>(seat)], n, press});
        const auto start = Clock::now();
        {
            std::lock_guard lock(heard_mutex);
            // Stored before the request, since the live message can arrive before the reply. The
            // lock is released first so on_live can run meanwhile.
            sent[{t.id, n}] = start;
        }
        const std::string reply = request(t.nc, online::propose_subject(t.id), body);
        reply_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!online::decode_propose_reply(reply)) {
            ++refused;
            // Any winner will do: it makes the table's next visit call open(), which resets the
            // game and its numbering.
            t.game.winner = engine::Stone::black;  // start that table again
            continue;
        }
        // Applied only once accepted, so the next mover is worked out from presses the referee
        // took.
        t.game.press(press);
    }
    natsConnection_Flush(listener);
    natsSubscription_Destroy(sub);
    // A callback may still be running after the subscription is destroyed, so live_ms is read
    // under the lock.
    std::lock_guard lock(heard_mutex);
    std::printf("presses %ld (refused %ld), games %d at once, %ld finished\n", presses, refused,
                games, finished);
    std::printf("reply    p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", percentile(reply_ms, 0.5),
                percentile(reply_ms, 0.99), percentile(reply_ms, 1.0));
    std::printf("live     p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu heard)\n",
                percentile(live_ms, 0.5), percentile(live_ms, 0.99), percentile(live_ms, 1.0),
                live_ms.size());
    for (auto& t : tables) {
        natsConnection_Destroy(t->nc);
    }
    natsConnection_Destroy(listener);
    nats_Close();
    return 0;
}
