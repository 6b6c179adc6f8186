// Online play as hostile players try it, on a real nats-server and referee on loopback: a request
// whose reply subject names the server's API, a game's record or another player's inbox; a flood
// of requests, malformed or new games under ever new names; a store filled to its limit; games left
// untouched. Each is tried the way it was once done to this game, and must fail.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../fake_platform.hpp"
#include "game/loop.hpp"
#include "game/startup.hpp"
#include "net_fixture.hpp"
#include "online/connection.hpp"
#include "online/session.hpp"
#include "online/watcher.hpp"
#include "online/wire/wire.hpp"

namespace quillane::online {
namespace {

using namespace net;
using std::chrono::milliseconds;

// A subscription whose messages are kept, in order, to look at later.
class Heard {
public:
    Heard(natsConnection* nc, const std::string& subject) {
        natsConnection_Subscribe(&sub_, nc, subject.c_str(), on_message, this);
        natsConnection_Flush(nc);
    }
    ~Heard() { natsSubscription_Destroy(sub_); }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    std::vector<std::pair<std::string, std::string>> all() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits, bounded, until a message on a subject ending in `suffix` and holding `part` has come:
    // its subject.
    std::string wait_for(const std::string& suffix, const std::string& part,
                         milliseconds most = milliseconds(3000)) {
        const auto until = std::chrono::steady_clock::now() + most;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& [subject, data] : all()) {
                if (subject.ends_with(suffix) && data.find(part) != std::string::npos) {
                    return subject;
                }
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return {};
    }

private:
    static void on_message(natsConnection*, natsSubscription*, natsMsg* msg, void* self) {
        auto* heard = static_cast<Heard*>(self);
        std::lock_guard lock(heard->mutex_);
        heard->messages_.emplace_back(
            natsMsg_GetSubject(msg),
            std::string(natsMsg_GetData(msg),
                        static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
        natsMsg_Destroy(msg);
    }
    natsSubscription* sub_ = nullptr;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> messages_;
};

// Every kind of request, sent with a reply subject the sender has no right to: the referee's
// answer must never act there with the referee's rights. Once this wiped every game on the server
// (the account's purge), and stored junk in any game's record for ever.
TEST(OnlineAttack, ARequestsReplySubjectCannotMakeTheRefereeActOutsideTheGame) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 4);
    const std::uint64_t before = stored(server);
    ASSERT_EQ(before, 6u);

    const std::vector<std::string> replies = {
        "$JS.API.ACCOUNT.PURGE.$G",
        "$JS.API.ACCOUNT.PURGE.QUILLANE",
        "$JS.API.ACCOUNT.PURGE.PLAYERS",
        "$JS.API.STREAM.PURGE." + std::string(STREAM),
        "$JS.API.STREAM.DELETE." + std::string(STREAM),
        "$JS.API.STREAM.UPDATE." + std::string(STREAM),
        record_subject(g.id),
        record_subject(g.id) + ".x",
        "quillane.referees",
        live_subject(g.id),
    };
    const std::vector<std::pair<std::string, std::string>> requests = {
        {std::string(CREATE_SUBJECT), "x"},
        {std::string(CREATE_SUBJECT), ""},
        {std::string(JOIN_SUBJECT), encode(JoinRequest{g.code, new_secret()})},
        {propose_subject(g.id), propose_body(g, Seat::white, 5, "c3")},
        {history_subject(g.id), encode(HistoryRequest{1})},
    };
    for (const auto& reply : replies) {
        for (const auto& [subject, body] : requests) {
            EXPECT_EQ(c.publish(subject, body, reply.c_str()), NATS_OK);
        }
    }
    natsConnection_Flush(c.nc);
    // The player's own requests to the server's API go nowhere.
    EXPECT_EQ(c.request("$JS.API.STREAM.INFO." + std::string(STREAM), "", 500), std::nullopt);
    EXPECT_EQ(c.request("$JS.API.ACCOUNT.PURGE.QUILLANE", "x", 500), std::nullopt);
    std::this_thread::sleep_for(milliseconds(500));

    EXPECT_EQ(stored(server), before) << "the record changed";
    expect_record_is(c, g, {SHORT_GAME.begin(), SHORT_GAME.begin() + 4});
    // And the game carries on.
    play(c, g, SHORT_GAME, 4, SHORT_GAME.size());
    expect_record_is(c, g, SHORT_GAME);
}

// A listener on every inbox learns a player's reply subject, then has the referee answer there
// with a game of its own. The player's connection takes only the answers to its own requests:
// once the window showed the stranger's thirteen presses and "Black wins!".
TEST(OnlineAttack, AnAnswerToAnotherPlayersRequestIsNotTaken) {
    LocalServer server(1);
    Client setup(server.url());
    Seats mine;
    open_game(setup, mine);
    Seats theirs;
    open_game(setup, theirs);
    play(setup, theirs, SHORT_GAME, 0, SHORT_GAME.size());

    Client stranger(server.url());
    Heard inboxes(stranger.nc, "_INBOX.>");
    std::string problem;
    auto victim = Connection::open(server.url(), problem);
    ASSERT_TRUE(victim) << problem;
    Inbox arrivals;
    ASSERT_TRUE(victim->begin(mine.id, Seat::black, mine.black, arrivals, problem)) << problem;
    victim->ask_history(1);
    // The stranger hears the answer (the victim's empty record), and with it the victim's reply
    // subject.
    const std::string heard = inboxes.wait_for(".h1", R"("presses":[])");
    ASSERT_FALSE(heard.empty());
    const std::string prefix = heard.substr(0, heard.rfind('.') + 1);
    for (const char* suffix : {"h1", "h2", "p1", "p2"}) {
        stranger.publish(history_subject(theirs.id), encode(HistoryRequest{1}),
                         (prefix + suffix).c_str());
    }
    // And asks again while the victim's next request waits, with its reply subject guessed.
    victim->ask_history(1);
    stranger.publish(history_subject(theirs.id), encode(HistoryRequest{1}),
                     (prefix + "h1").c_str());
    natsConnection_Flush(stranger.nc);
    std::this_thread::sleep_for(milliseconds(1000));
    victim->close();

    int pages = 0;
    for (const Arrival& arrival : arrivals.take()) {
        EXPECT_NE(arrival.kind, Arrival::Kind::accepted);
        EXPECT_NE(arrival.kind, Arrival::Kind::refused);
        if (arrival.kind == Arrival::Kind::history) {
            ++pages;
            EXPECT_TRUE(arrival.presses.empty()) << "a page of the stranger's game was taken";
        }
    }
    EXPECT_EQ(pages, 2) << "each of the victim's own requests is answered once";
}

// Replies aimed at a game's live subject (where the players listen) land there, from the
// referee, as messages no player takes: the player says so on standard error once a minute at
// most, not once a message.
TEST(OnlineAttack, RepliesAimedAtAGamesLiveSubjectCostItsPlayersNothing) {
    LocalServer server(1);
    Client setup(server.url());
    Seats g;
    open_game(setup, g);
    std::string problem;
    auto player = Connection::open(server.url(), problem);
    ASSERT_TRUE(player) << problem;
    Inbox arrivals;
    ASSERT_TRUE(player->begin(g.id, Seat::black, g.black, arrivals, problem)) << problem;
    Client attacker(server.url());
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        attacker.publish(history_subject(g.id), encode(HistoryRequest{1}),
                         live_subject(g.id).c_str());
    }
    natsConnection_Flush(attacker.nc);
    std::this_thread::sleep_for(milliseconds(800));
    player->close();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
    for (const Arrival& arrival : arrivals.take()) {
        EXPECT_NE(arrival.kind, Arrival::Kind::press);
    }
}

// A sender of the answers it receives, counted by the replies' texts.
struct Tally {
    int ok = 0;
    int too_many = 0;
    int not_understood = 0;
    int other = 0;
};

// Every request counts against its connection's allowance, malformed ones too, whatever reply
// subject it names; while one connection floods, another player's presses still go through in
// well under a second each.
TEST(OnlineAttack, AFloodSpendsOnlyItsOwnConnectionsAllowance) {
    LocalServer server(1);
    Client flooder(server.url());
    Heard answers(flooder.nc, "_INBOX.flood.>");
    Client player(server.url());
    Seats g;
    open_game(player, g);

    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        // Bounded: at most 60,000 requests, or until the other player is done.
        for (int i = 0; i < 60000 && flooding; ++i) {
            const std::string reply = "_INBOX.flood." + std::to_string(i) + ".1";
            flooder.publish(history_subject(g.id), "not json", reply.c_str());
            if (i % 500 == 499) {
                natsConnection_Flush(flooder.nc);
            }
        }
    });
    std::vector<double> waits;
    for (std::size_t i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto reply =
            player.request(propose_subject(g.id),
                           propose_body(g, seat_at(SHORT_GAME, i), i + 1, SHORT_GAME[i]), 2000);
        waits.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ASSERT_TRUE(reply) << "press " << i + 1 << " unanswered during the flood";
        ASSERT_TRUE(decode_propose_reply(*reply)) << *reply;
    }
    flooding = false;
    flood.join();
    std::this_thread::sleep_for(milliseconds(500));
    Tally tally;
    for (const auto& [subject, data] : answers.all()) {
        const auto r = decode_history_reply(data);
        if (r.refused && r.error == "too many requests, try again later") {
            ++tally.too_many;
        } else if (r.refused && r.error.rfind("not understood", 0) == 0) {
            ++tally.not_understood;
        } else {
            ++tally.other;
        }
    }
    // The burst of 200, and the allowance coming back at 100 a second while it lasted.
    EXPECT_GE(tally.not_understood, 200);
    EXPECT_LE(tally.not_understood, 200 + 100 * 30);
    EXPECT_GT(tally.too_many, 0);
    EXPECT_EQ(tally.other, 0);
    for (const double wait : waits) {
        EXPECT_LT(wait, 1.0) << "a press waited behind the flood";
    }
    expect_record_is(player, g, {SHORT_GAME.begin(), SHORT_GAME.begin() + 8});
}

// New games under ever new reply subjects from one connection: at most the burst of 20 (and one a
// second after it); another connection opens its game at once. Once one connection opened 11,441
// games in 30 s this way.
TEST(OnlineAttack, OneConnectionOpensNoMoreThanItsAllowanceOfGames) {
    LocalServer server(1);
    Client opener(server.url());
    Heard answers(opener.nc, "_INBOX.new.>");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        const std::string reply = "_INBOX.new." + std::to_string(i) + ".1";
        opener.publish(std::string(CREATE_SUBJECT),
                       encode(CreateRequest{new_code(), Seat::black, new_secret()}), reply.c_str());
    }
    natsConnection_Flush(opener.nc);
    Client other(server.url());
    Seats g;
    open_game(other, g);
    std::this_thread::sleep_for(milliseconds(1000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int created = 0;
    int refused = 0;
    for (const auto& [subject, data] : answers.all()) {
        const auto r = decode_seat_reply(data);
        created += r ? 1 : 0;
        refused += r.refused && r.error == "too many new games, try again later";
    }
    EXPECT_GE(created, 20);
    EXPECT_LE(created, 20 + static_cast<int>(seconds) + 1);
    EXPECT_EQ(created + refused, 200);
    EXPECT_EQ(stored(server), static_cast<std::uint64_t>(created) + 2);
}

// What the new acts allow a stranger: one who watches (knows the game id, as every player on the
// server does from the live subjects) or holds the invite code after both seats are taken can
// neither act nor press; acts out of place are refused; a flood of rematches is held to the
// allowance of new games, since each may make one.
TEST(OnlineAttack, StrangersCannotActAndRematchesAreHeldToTheNewGamesAllowance) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 4);
    const std::uint64_t before = stored(server);
    Client watcher(server.url());
    Seats stranger = g;  // the game's id and code, with secrets of its own
    stranger.black = new_secret();
    stranger.white = new_secret();
    for (const char* act : {"resign", "offer", "accept", "decline", "rematch"}) {
        for (const Seat seat : {Seat::black, Seat::white}) {
            EXPECT_EQ(refusal(watcher.ask(act_subject(g.id), act_body(stranger, seat, act))),
                      "wrong seat secret")
                << act;
        }
    }
    EXPECT_EQ(
        refusal(watcher.ask(propose_subject(g.id), propose_body(stranger, Seat::black, 5, "a3"))),
        "wrong seat secret");
    EXPECT_EQ(refusal(watcher.ask("quillane.join", encode(JoinRequest{g.code, stranger.black}))),
              "seat already taken");
    // An act by name on a subject it does not belong to, or malformed, is refused too.
    EXPECT_EQ(refusal(watcher.ask(act_subject(g.id), propose_body(g, Seat::black, 5, "a3"))),
              "not understood: no act");
    EXPECT_EQ(stored(server), before);

    // Out of place, for the players themselves.
    EXPECT_EQ(refusal(c.ask(act_subject(g.id), act_body(g, Seat::white, "rematch"))),
              "game is not over");
    ASSERT_TRUE(decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::white, "resign"))));
    EXPECT_EQ(refusal(c.ask(act_subject(g.id), act_body(g, Seat::black, "resign"))),
              "game is over");
    EXPECT_EQ(refusal(c.ask(act_subject(g.id), act_body(g, Seat::black, "offer"))), "game is over");
    EXPECT_EQ(stored(server), before + 1);

    // A flood of rematch requests from one connection: past the burst of new games, refused at
    // once without the store; the one rematch asked stands.
    Client flooder(server.url());
    Heard answers(flooder.nc, "_INBOX.rematch.>");
    for (int i = 0; i < 60; ++i) {
        const std::string reply = "_INBOX.rematch." + std::to_string(i) + ".1";
        flooder.publish(act_subject(g.id), act_body(g, Seat::black, "rematch"), reply.c_str());
    }
    natsConnection_Flush(flooder.nc);
    std::this_thread::sleep_for(milliseconds(1000));
    int ok = 0;
    int too_many = 0;
    for (const auto& [subject, data] : answers.all()) {
        const auto r = decode_propose_reply(data);
        ok += r ? 1 : 0;
        too_many += r.refused && r.error == "too many new games, try again later";
    }
    EXPECT_GE(ok, 20);  // the burst (the same ask, answered again)
    EXPECT_LE(ok, 22);
    EXPECT_EQ(ok + too_many, 60);
    EXPECT_EQ(stored(server), before + 2);
}

// The stream's size in use and its limit, asked with the referee's rights.
std::pair<std::uint64_t, std::uint64_t> store_size(const LocalServer& server) {
    Client admin(server.url(), "referee", server.password());
    jsCtx* js = nullptr;
    natsConnection_JetStream(&js, admin.nc, nullptr);
    jsStreamInfo* info = nullptr;
    std::pair<std::uint64_t, std::uint64_t> out{0, 0};
    if (js_GetStreamInfo(&info, js, std::string(STREAM).c_str(), nullptr, nullptr) == NATS_OK) {
        out = {info->State.Bytes, static_cast<std::uint64_t>(info->Config->MaxBytes)};
        jsStreamInfo_Destroy(info);
    }
    jsCtx_Destroy(js);
    return out;
}

// A store run short of room refuses new games first, and the games in progress play on. Once,
// nothing bounded it, and with the disk full every press of every game failed.
TEST(OnlineStore, ShortOfRoomNewGamesAreRefusedAndGamesInProgressGoOn) {
    LocalServer server(1, false, "--store-size 1M");
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 2);
    EXPECT_EQ(store_size(server).second, 1u << 20);
    // Other games' records fill it to nearly nine tenths and a half (written with the
    // referee's rights, as many games would).
    {
        Client writer(server.url(), "referee", server.password());
        const std::string body =
            encode_record(SeatRecord{Seat::black, sha256_hex("a filler's secret")});
        for (int i = 0; i < 20000 && store_size(server).first < (1u << 20) * 95 / 100; ++i) {
            for (int k = 0; k < 200; ++k) {
                writer.publish(record_subject(game_id(new_code())), body);
            }
            natsConnection_Flush(writer.nc);
        }
    }
    const auto [used, most] = store_size(server);
    ASSERT_GE(used, most * 9 / 10);
    // Within the referee's look at the store (every five seconds): no new game.
    std::string reply;
    for (int i = 0; i < 80; ++i) {
        reply = c.request("quillane.create",
                          encode(CreateRequest{new_code(), Seat::black, new_secret()}))
                    .value_or("");
        if (reply.find("no room") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_EQ(refusal(reply), "no room for new games on this server now, try again later");
    // The game in progress plays on to its end.
    play(c, g, SHORT_GAME, 2, SHORT_GAME.size());
    expect_record_is(c, g, SHORT_GAME);
    server.run("stop");
    EXPECT_NE(server.log("referee-1.log").find("the store is nearly full"), std::string::npos);
}

// Games nobody presses in are removed after the time given (here four seconds; thirty days by
// default), finished ones after theirs; a game played on stays whole, its oldest presses too.
// A player coming back to a removed game is told so.
TEST(OnlineStore, UntouchedGamesAreRemovedAndTheirPlayersToldSo) {
    LocalServer server(1, false, "--keep-days 0.00005 --keep-finished-days 1");
    Client c(server.url());
    Seats finished;
    open_game(c, finished);
    play(c, finished, SHORT_GAME, 0, SHORT_GAME.size());
    Seats played;
    open_game(c, played);
    // The idle game is hosted as a player hosts it: its seat kept in this player's state folder.
    const std::filesystem::path state = server.dir() + "/player-state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    Settings options;
    options.server = server.url();
    std::ostringstream printed;
    std::string problem;
    auto session = start_session(options, printed, problem);
    ASSERT_TRUE(session) << problem;
    const std::string idle_code = session->code;
    session->connection->close();
    session.reset();

    // The other game is played on, a press every half second, until the idle one is gone.
    std::size_t next = 0;
    bool gone = false;
    for (int tick = 0; tick < 60 && !gone; ++tick) {
        if (next + 1 < SHORT_GAME.size()) {
            play(c, played, SHORT_GAME, next, next + 1);
            ++next;
        }
        std::this_thread::sleep_for(milliseconds(500));
        gone = refusal(c.ask(history_subject(game_id(idle_code)), encode(HistoryRequest{1}))) ==
               "no such game";
    }
    ASSERT_TRUE(gone) << "the idle game was never removed";
    expect_record_is(c, played, {SHORT_GAME.begin(), SHORT_GAME.begin() + next});
    expect_record_is(c, finished, SHORT_GAME);

    // The host comes back: told the game is gone, and its seat file goes too.
    options.hosting = false;
    options.join_code = idle_code;
    problem.clear();
    EXPECT_FALSE(start_session(options, printed, problem));
    EXPECT_EQ(problem, "the server no longer has the game " + display_code(idle_code) +
                           ": games nobody plays for a long while are removed (its seat is "
                           "forgotten here too)");
    EXPECT_TRUE(std::filesystem::is_empty(state / "quillane")) << "the seat file is left behind";
    unsetenv("XDG_STATE_HOME");
    server.run("stop");
    EXPECT_NE(server.log("referee-1.log").find("removed 1 games nobody had played for long"),
              std::string::npos)
        << server.log("referee-1.log");
}

// A player who closed the window after agreeing to a rematch comes back with the first game's
// code and finds its seat in the rematch's game (and in the rematch of that), the colours swapped
// each time; after the last one, its end screen.
TEST(OnlineRematch, APlayerComesBackToTheRematchByTheFirstGamesCode) {
    LocalServer server(1);
    const std::filesystem::path state = server.dir() + "/player-state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    Settings options;
    options.server = server.url();
    std::ostringstream printed;
    std::string problem;
    auto host = start_session(options, printed, problem);
    ASSERT_TRUE(host) << problem;
    host->connection->close();
    Client c(server.url());
    Seats g;
    g.code = host->code;
    g.id = host->game;
    g.black = host->secret;
    ASSERT_TRUE(decode_seat_reply(c.ask("quillane.join", encode(JoinRequest{g.code, g.white}))));
    const auto rematch = [&c](Seats& game) {
        ASSERT_TRUE(decode_propose_reply(
            c.ask(act_subject(game.id), act_body(game, Seat::black, "resign"))));
        ASSERT_TRUE(decode_propose_reply(
            c.ask(act_subject(game.id), act_body(game, Seat::white, "rematch"))));
        ASSERT_TRUE(decode_propose_reply(
            c.ask(act_subject(game.id), act_body(game, Seat::black, "rematch"))));
        game.id = rematch_id(game.id);
        std::swap(game.black, game.white);
    };
    options.hosting = false;
    options.join_code = host->code;
    for (const Seat expected : {Seat::white, Seat::black}) {
        rematch(g);
        problem.clear();
        auto back = start_session(options, printed, problem);
        ASSERT_TRUE(back) << problem;
        EXPECT_EQ(back->game, g.id);
        EXPECT_EQ(back->seat, expected);
        EXPECT_EQ(back->secret, host->secret);
        back->connection->close();
    }
    // The last one ends with no rematch: its players come back to its end screen, anyone else is
    // told it is over.
    ASSERT_TRUE(decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::white, "resign"))));
    problem.clear();
    auto end = start_session(options, printed, problem);
    ASSERT_TRUE(end) << problem;
    EXPECT_EQ(end->game, g.id);
    end->connection->close();
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(refusal(c.ask("quillane.join", encode(JoinRequest{g.code, new_secret()}))),
              "game is over");
}

// What the server's monitoring page says (an HTTP GET on loopback), as JSON.
nlohmann::json monitoring(const LocalServer& server, const std::string& what) {
    std::ifstream in(server.dir() + "/monitor-port");
    int port = 0;
    in >> port;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    std::string said;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const timeval wait{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const std::string ask = "GET " + what + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, ask.data(), ask.size()) == static_cast<ssize_t>(ask.size())) {
            char buffer[4096];
            for (int i = 0; i < 1000; ++i) {
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                said.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    const auto body = said.find("\r\n\r\n");
    return nlohmann::json::parse(body == std::string::npos ? "" : said.substr(body + 4), nullptr,
                                 false);
}

// Watchers, as many as there may be, read the record once when they start; after that each press
// reaches them in the live message the referee publishes once for the players, so they send
// nothing more, however many presses follow. (Counted by the server: each connection's messages.)
TEST(OnlineWatch, WatchersAskOnceAndHearThePressesLikeThePlayers) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 3);  // a game under way when they come
    constexpr int WATCHERS = 12;
    struct Watching {
        Inbox inbox;
        std::unique_ptr<Connection> connection;
        std::unique_ptr<Watcher> watcher;
        std::vector<engine::Entry> seen;
    };
    std::vector<std::unique_ptr<Watching>> watching;
    for (int i = 0; i < WATCHERS; ++i) {
        auto w = std::make_unique<Watching>();
        std::string problem;
        w->connection = Connection::open(server.url(), problem);
        ASSERT_TRUE(w->connection) << problem;
        ASSERT_TRUE(w->connection->watch(g.id, w->inbox, problem)) << problem;
        w->watcher = std::make_unique<Watcher>(g.id, "", *w->connection, w->inbox);
        watching.push_back(std::move(w));
    }
    play(c, g, SHORT_GAME, 3, SHORT_GAME.size());
    ASSERT_TRUE(
        decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::white, "rematch"))));
    // Each watcher sees the whole game, in order, however it came (the record, then live).
    std::vector<engine::Entry> whole;
    for (const char* press : SHORT_GAME) {
        whole.push_back(engine::press_entry(*parse_press(press)));
    }
    whole.push_back(engine::act_entry(Act::rematch, engine::Stone::white));
    for (auto& w : watching) {
        for (int i = 0; i < 100 && w->seen.size() < whole.size(); ++i) {
            for (const engine::Entry& e : w->watcher->take()) {
                w->seen.push_back(e);
            }
            std::this_thread::sleep_for(milliseconds(30));
        }
        EXPECT_EQ(w->seen, whole);
        EXPECT_EQ(w->watcher->match().ending(),
                  (engine::Ending{engine::Ending::Kind::line, engine::Stone::black}));
    }
    // Every watcher's connection sent one message: its one reading of the record.
    const auto connz = monitoring(server, "/connz?limit=1000");
    ASSERT_TRUE(connz.is_object()) << connz;
    int watchers = 0;
    for (const auto& connection : connz["connections"]) {
        if (connection.value("name", "") == "quillane") {
            EXPECT_EQ(connection.value("in_msgs", -1), 1) << connection.dump();
            // The first page of the record, then each entry made since it: ten presses, one act.
            EXPECT_EQ(connection.value("out_msgs", -1), 1 + 10 + 1) << connection.dump();
            ++watchers;
        }
    }
    EXPECT_EQ(watchers, WATCHERS);
    for (auto& w : watching) {
        w->connection->close();
    }
}

// A press refused "… try again" is sent again, as the referee asks, until it is taken: here the
// store is full, so the append fails, until room is made. Once, such a press was dropped.
TEST(OnlineRetry, APressRefusedTryAgainGoesAgainUntilTaken) {
    LocalServer server(1, false, "--store-size 1M");
    Client c(server.url());
    Seats g;
    open_game(c, g);
    // Another game's record takes every byte left.
    const std::string filler = game_id(new_code());
    {
        Client writer(server.url(), "referee", server.password());
        const std::string body = encode_record(SeatRecord{Seat::black, sha256_hex("filler")});
        std::uint64_t last = 0;
        for (int i = 0; i < 200; ++i) {
            for (int k = 0; k < 200; ++k) {
                writer.publish(record_subject(filler), body);
            }
            natsConnection_Flush(writer.nc);
            const std::uint64_t now = store_size(server).first;
            if (now == last) {
                break;  // full: the rest were refused
            }
            last = now;
        }
    }

    // Black's window, on the fake platform, with the real connection and remote player.
    reset_module_state();
    testing::FakePlatform fake;
    ASSERT_TRUE(startup(fake));
    auto [board, centres] = new_game();
    std::string problem;
    auto connection = Connection::open(server.url(), problem);
    ASSERT_TRUE(connection) << problem;
    Inbox inbox;
    ASSERT_TRUE(connection->begin(g.id, Seat::black, g.black, inbox, problem)) << problem;
    RemotePlayer remote(true, display_code(g.code), *connection, inbox);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool room_made = false;
    bool shown = false;
    ::testing::internal::CaptureStdout();
    remote.take_press(testing::press_at(centres[0][0]), board, centres);
    while (!shown && std::chrono::steady_clock::now() < until) {
        if (const auto at = remote.press_due(board, centres)) {
            handle_press(Event(EventKind::mouse_press, at), board, centres);
            shown = board[0][0].peek() == "black";
        }
        // Once the press has been refused at least once, room is made.
        if (!room_made && server.log("referee-1.log").find("cannot append") != std::string::npos) {
            Client admin(server.url(), "referee", server.password());
            jsCtx* js = nullptr;
            natsConnection_JetStream(&js, admin.nc, nullptr);
            jsOptions options;
            jsOptions_Init(&options);
            const std::string subject = record_subject(filler);
            options.Stream.Purge.Subject = subject.c_str();
            EXPECT_EQ(js_PurgeStream(js, std::string(STREAM).c_str(), &options, nullptr), NATS_OK);
            jsCtx_Destroy(js);
            room_made = true;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    ::testing::internal::GetCapturedStdout();
    connection->close();
    EXPECT_TRUE(room_made) << "the press was never refused for want of room";
    EXPECT_TRUE(shown) << "the press refused 'try again' was not sent again and taken";
    expect_record_is(c, g, {"a1"});
    reset_module_state();
}

}  // namespace
}  // namespace quillane::online
