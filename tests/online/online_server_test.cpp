// The referee and the server together, as a hostile world sees them: a real nats-server with the
// project's configuration and real referees on a free loopback port (tests/online/local-server).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/player.hpp"
#include "engine/rules.hpp"
#include "net_fixture.hpp"
#include "online/wire/wire.hpp"
#include "referee/referee.hpp"
#include "referee/status.hpp"

namespace quillane::online {
namespace {

using namespace net;
using engine::Press;

TEST(OnlineServer, AWholeGameIsRecordedAndAnnounced) {
    LocalServer server(1);
    Client host(server.url());
    Client guest(server.url());
    Seats g;
    natsSubscription* live = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&live, guest.nc, live_subject(g.id).c_str()), NATS_OK);
    natsConnection_Flush(guest.nc);
    open_game(host, g);
    play(host, g, SHORT_GAME, 0, SHORT_GAME.size());

    // Live: both seats taken, then every press in order.
    std::vector<Live> heard;
    for (int i = 0; i < 2 + static_cast<int>(SHORT_GAME.size()); ++i) {
        natsMsg* msg = nullptr;
        ASSERT_EQ(natsSubscription_NextMsg(&msg, live, 2000), NATS_OK) << "live message " << i;
        const auto decoded =
            decode_live(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
        natsMsg_Destroy(msg);
        ASSERT_TRUE(decoded) << decoded.error;
        heard.push_back(*decoded.value);
    }
    natsSubscription_Destroy(live);
    EXPECT_EQ(std::get<Joined>(heard[0]).seat, Seat::black);
    EXPECT_EQ(std::get<Joined>(heard[1]).seat, Seat::white);
    engine::Game local;
    for (std::size_t i = 0; i < SHORT_GAME.size(); ++i) {
        EXPECT_EQ(std::get<PressRecord>(heard[2 + i]),
                  (PressRecord{i + 1, seat_at(SHORT_GAME, i), *parse_press(SHORT_GAME[i])}));
        local.press(*parse_press(SHORT_GAME[i]));
    }
    EXPECT_EQ(local.winner, engine::Stone::black);

    // History gives the same game, finished.
    HistoryReply last;
    const auto record = history(guest, g.id, &last);
    engine::Game replayed;
    for (const auto& p : record) {
        replayed.press(p.press);
    }
    EXPECT_EQ(replayed, local);
    EXPECT_TRUE(last.over);
    EXPECT_EQ(stored(server), 2 + SHORT_GAME.size());
}

// A player's requests for one game sent together, none waiting for the one before: each is judged
// on the record as the ones before left it, though their appends are still on their way.
// Resigning, a draw and a rematch through the real server and referee: each act goes to the game's
// referee (the server maps its subject to the game's partition), is announced to whoever listens,
// and the rematch's game is in the store, the colours swapped, before anyone hears of it.
TEST(OnlineServer, ActsEndGamesAndARematchFollows) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    natsSubscription* live = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&live, c.nc, live_subject(g.id).c_str()), NATS_OK);
    natsConnection_Flush(c.nc);
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 3);
    EXPECT_EQ(refusal(c.ask(act_subject(g.id), act_body(g, Seat::black, "accept"))),
              "no draw is offered to you");
    const auto offered =
        decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::black, "offer")));
    ASSERT_TRUE(offered) << offered.error;
    EXPECT_EQ(offered.value->n, 4u);
    const auto resigned =
        decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::white, "resign")));
    ASSERT_TRUE(resigned) << resigned.error;
    EXPECT_EQ(refusal(c.ask(propose_subject(g.id), propose_body(g, Seat::black, 6, "a3"))),
              "game is over");
    ASSERT_TRUE(
        decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::black, "rematch"))));
    const auto agreed =
        decode_propose_reply(c.ask(act_subject(g.id), act_body(g, Seat::white, "rematch")));
    ASSERT_TRUE(agreed) << agreed.error;
    EXPECT_EQ(agreed.value->next, rematch_id(g.id));

    // Heard live, in order: the seats, three presses and the four acts.
    std::vector<PressRecord> heard;
    for (int i = 0; i < 9; ++i) {
        natsMsg* msg = nullptr;
        ASSERT_EQ(natsSubscription_NextMsg(&msg, live, 2000), NATS_OK) << "live message " << i;
        const auto decoded =
            decode_live(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
        natsMsg_Destroy(msg);
        ASSERT_TRUE(decoded) << decoded.error;
        if (const auto* entry = std::get_if<PressRecord>(&*decoded.value)) {
            heard.push_back(*entry);
        }
    }
    natsSubscription_Destroy(live);
    ASSERT_EQ(heard.size(), 7u);
    EXPECT_EQ(heard[3], act_record(4, Seat::black, Act::offer));
    EXPECT_EQ(heard[4], act_record(5, Seat::white, Act::resign));
    EXPECT_EQ(heard[6], act_record(7, Seat::white, Act::rematch, rematch_id(g.id)));
    HistoryReply last;
    EXPECT_EQ(history(c, g.id, &last), heard);
    EXPECT_EQ(last.next, rematch_id(g.id));

    // The rematch: the old White is Black now, and moves first.
    Seats next = g;
    next.id = rematch_id(g.id);
    std::swap(next.black, next.white);
    HistoryReply first;
    EXPECT_TRUE(history(c, next.id, &first).empty());
    EXPECT_EQ(first.seats, (std::vector<Seat>{Seat::black, Seat::white}));
    play(c, next, SHORT_GAME, 0, SHORT_GAME.size());
    expect_record_is(c, next, SHORT_GAME);
    EXPECT_EQ(stored(server), 2u + 7u + 1u + SHORT_GAME.size());
}

TEST(OnlineServer, RequestsSentTogetherAreJudgedInTheOrderSent) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    natsSubscription* replies = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&replies, c.nc, "_INBOX.together.*"), NATS_OK);
    natsConnection_Flush(c.nc);

    // Every press of a game, the third sent twice (a retry).
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < SHORT_GAME.size(); ++i) {
        sent.push_back(propose_body(g, seat_at(SHORT_GAME, i), i + 1, SHORT_GAME[i]));
        if (i == 2) {
            sent.push_back(sent.back());
        }
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::string inbox = "_INBOX.together." + std::to_string(i);
        ASSERT_EQ(c.publish(propose_subject(g.id), sent[i], inbox.c_str()), NATS_OK);
    }
    natsConnection_Flush(c.nc);

    std::map<std::string, std::string> answers;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        natsMsg* msg = nullptr;
        ASSERT_EQ(natsSubscription_NextMsg(&msg, replies, 5000), NATS_OK) << "answer " << i;
        answers[natsMsg_GetSubject(msg)] =
            std::string(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
        natsMsg_Destroy(msg);
    }
    natsSubscription_Destroy(replies);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::uint64_t n = i < 3 ? i + 1 : i;  // the retry is the third again
        const auto answer = decode_propose_reply(answers["_INBOX.together." + std::to_string(i)]);
        ASSERT_TRUE(answer) << "request " << i << ": " << answer.error;
        EXPECT_EQ(answer.value->n, n) << "request " << i;
    }
    expect_record_is(c, g, SHORT_GAME);
    EXPECT_EQ(stored(server), 2 + SHORT_GAME.size());
}

TEST(OnlineServer, BadInputIsRefusedAndChangesNothing) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 4);  // Black to move, press 5 next
    Seats finished;
    open_game(c, finished);
    play(c, finished, SHORT_GAME, 0, SHORT_GAME.size());
    const std::uint64_t before = stored(server);

    const std::string here = propose_subject(g.id);
    struct Case {
        const char* what;
        std::string subject;
        std::string body;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"forged secret", here,
         encode(ProposeRequest{Seat::black, new_secret(), 5, *parse_press("c3")}),
         "wrong seat secret"},
        {"the other seat's secret", here,
         encode(ProposeRequest{Seat::black, g.white, 5, *parse_press("c3")}), "wrong seat secret"},
        {"missing secret", here, R"({"v":1,"seat":"black","n":5,"press":"c3"})",
         "not understood: no secret"},
        {"out of turn", here, propose_body(g, Seat::white, 5, "c3"), "not your turn"},
        {"out of order", here, propose_body(g, Seat::black, 9, "c3"),
         "press out of order: expected 5"},
        {"unknown game", propose_subject(game_id("000000000000")),
         propose_body(g, Seat::black, 1, "a1"), "no such game"},
        {"unknown game", "quillane.join", encode(JoinRequest{"000000000000", g.black}),
         "no such game"},
        {"finished game", propose_subject(finished.id),
         propose_body(finished, Seat::white, 14, "end"), "game is over"},
        {"finished game", "quillane.join", encode(JoinRequest{finished.code, new_secret()}),
         "game is over"},
        {"seat taken", "quillane.join", encode(JoinRequest{g.code, new_secret()}),
         "seat already taken"},
        {"malformed JSON", here, R"({"v":1,"seat":"black",)", "not understood: not JSON"},
        {"not JSON at all", here, std::string("\0\xff\x01", 3), "not understood: not JSON"},
        {"oversized", here, std::string(2000, '{'), "message too large"},
        {"unknown press", here,
         R"({"v":1,"seat":"black","secret":")" + g.black + R"(","n":5,"press":"x9"})",
         "unknown press"},
    };
    for (const auto& c_ : cases) {
        EXPECT_EQ(refusal(c.ask(c_.subject, c_.body)), c_.reason) << c_.what;
    }
    // Straight to a partition's subject, as the server passes requests on among the referees: a
    // player may not send there at all.
    for (const std::string& subject :
         {"quillane.propose." + std::to_string(partition_of(g.id)) + "." + g.id,
          std::string("quillane.propose.3.abc"), "quillane.history.0." + g.id}) {
        EXPECT_EQ(c.request(subject, propose_body(g, Seat::black, 5, "c3"), 500), std::nullopt)
            << subject;
    }
    EXPECT_EQ(stored(server), before);

    // Larger than the server takes: the client library refuses it, the server would too.
    EXPECT_EQ(c.publish(here, std::string(9000, ' '), "_INBOX.x"), NATS_MAX_PAYLOAD);
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(
            std::stoi(server.url().substr(server.url().rfind(':') + 1))));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const timeval wait{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const std::string big = "CONNECT {\"verbose\":false}\r\nPUB " + here + " 9000\r\n" +
                                std::string(9000, 'x') + "\r\n";
        ASSERT_EQ(write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
        std::string said;
        char buffer[512];
        for (int i = 0; i < 20; ++i) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        EXPECT_NE(said.find("Maximum Payload"), std::string::npos) << said;
    }
    EXPECT_EQ(stored(server), before);
    // The game carries on.
    play(c, g, SHORT_GAME, 4, SHORT_GAME.size());
    expect_record_is(c, g, SHORT_GAME);
    // The referee counted the refusals by reason when it stopped, and wrote no secret.
    server.run("stop");
    const std::string said = server.log("referee-1.log");
    EXPECT_NE(said.find("2 wrong seat secret"), std::string::npos) << said;
    EXPECT_NE(said.find("1 not your turn"), std::string::npos) << said;
    // And what it took: every press and seat once, however often asked.
    EXPECT_NE(said.find("accepted 26 presses, 4 seats; refused"), std::string::npos) << said;
    for (const auto& secret : {g.black, g.white, finished.black, finished.white}) {
        EXPECT_EQ(said.find(secret), std::string::npos);
    }
}

TEST(OnlineServer, PlayersCannotWriteTheRecordOrSpeakForTheReferee) {
    LocalServer server(1);
    Client c(server.url());
    Client mallory(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 3);
    const std::uint64_t before = stored(server);
    natsSubscription* live = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&live, c.nc, live_subject(g.id).c_str()), NATS_OK);
    natsConnection_Flush(c.nc);

    const std::string forged_press = encode_record(PressRecord{4, Seat::white, Press::end_turn});
    const std::string forged_seat =
        encode_record(SeatRecord{Seat::white, secret_key(new_secret())});
    const std::vector<std::pair<std::string, std::string>> writes = {
        {record_subject(g.id), forged_press},
        {record_subject(g.id), forged_seat},
        {live_subject(g.id), encode_live(PressRecord{4, Seat::white, Press::end_turn})},
        {"$JS.API.STREAM.PURGE.QUILLANE_GAMES", "{}"},
        {"$JS.API.STREAM.DELETE.QUILLANE_GAMES", ""},
        {"$JS.API.STREAM.MSG.DELETE.QUILLANE_GAMES", R"({"seq":1})"},
        {"_INBOX.someone", encode(ProposeReply{4})},
    };
    for (const auto& [subject, body] : writes) {
        ASSERT_EQ(mallory.publish(subject, body), NATS_OK) << subject;
    }
    // Nor listen to other players' requests, which carry their secrets.
    natsSubscription* sniff = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&sniff, mallory.nc, "quillane.propose.>"), NATS_OK);
    natsSubscription* sniff_record = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&sniff_record, mallory.nc, "quillane.record.>"),
              NATS_OK);
    natsConnection_Flush(mallory.nc);
    play(c, g, SHORT_GAME, 3, 4);

    // The server refused each, in its own words (the client library reports only some of them).
    const int expected = static_cast<int>(writes.size()) + 2;
    int refused = 0;
    for (int i = 0; i < 50 && refused < expected; ++i) {
        refused = server.count_in_log("Violation - User \"player\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(refused, expected);
    EXPECT_GE(mallory.errors(), 1);
    EXPECT_NE(mallory.last_error().find("Permissions Violation"), std::string::npos)
        << mallory.last_error();
    natsMsg* msg = nullptr;
    EXPECT_NE(natsSubscription_NextMsg(&msg, sniff, 300), NATS_OK);
    EXPECT_NE(natsSubscription_NextMsg(&msg, sniff_record, 300), NATS_OK);
    // The only live message is the referee's, for the press just played.
    ASSERT_EQ(natsSubscription_NextMsg(&msg, live, 2000), NATS_OK);
    const auto heard =
        decode_live(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
    ASSERT_TRUE(heard) << heard.error;
    EXPECT_EQ(std::get<PressRecord>(*heard.value), (PressRecord{4, Seat::white, Press::end_turn}));
    EXPECT_NE(natsSubscription_NextMsg(&msg, live, 300), NATS_OK);
    natsSubscription_Destroy(live);
    natsSubscription_Destroy(sniff);
    natsSubscription_Destroy(sniff_record);

    EXPECT_EQ(stored(server), before + 1);
    play(c, g, SHORT_GAME, 4, SHORT_GAME.size());
    expect_record_is(c, g, SHORT_GAME);
}

TEST(OnlineServer, AFloodingClientDoesNotStopOtherGames) {
    LocalServer server(1);
    Client c(server.url());
    Seats flooded;
    open_game(c, flooded);
    Seats other_game;
    open_game(c, other_game);
    const std::uint64_t before = stored(server);

    std::atomic<bool> done{false};
    std::thread flood([&] {
        Client f(server.url());
        const std::vector<std::string> bodies = {
            propose_body(flooded, Seat::black, 1, "a1")
                .replace(50, 8, "00000000"),              // a forged secret
            propose_body(flooded, Seat::white, 1, "a1"),  // out of turn
            propose_body(flooded, Seat::black, 7, "a1"),  // out of order
            "{\"v\":1,",                                  // not JSON
        };
        for (int i = 0; i < 20000 && !done; ++i) {
            f.publish(propose_subject(flooded.id), bodies[i % bodies.size()], "_INBOX.flood");
        }
        natsConnection_FlushTimeout(f.nc, 5000);
    });
    // Meanwhile another game is played through, and the flooded one goes on, each press answered.
    play(c, other_game, SHORT_GAME, 0, SHORT_GAME.size());
    play(c, flooded, SHORT_GAME, 0, 4);
    done = true;
    flood.join();
    expect_record_is(c, other_game, SHORT_GAME);
    expect_record_is(c, flooded, {SHORT_GAME.begin(), SHORT_GAME.begin() + 4});
    EXPECT_EQ(stored(server), before + SHORT_GAME.size() + 4);
}

// Two referees judging the same game at once: two players' conflicting proposals for each number,
// sent together; one at most is taken, and the record is the taken ones in order.
// Referees that judge every game (not sharing them out) race for each press; the record's expected
// sequence still lets one proposal at most take each number.
TEST(OnlineServer, TwoRefereesNeverAcceptConflictingPresses) {
    LocalServer server(0);
    std::vector<std::unique_ptr<referee::Referee>> referees;
    for (int k = 0; k < 2; ++k) {
        referee::Options options;
        options.url = server.url();
        options.password = server.password();
        options.share_games = false;
        referees.push_back(std::make_unique<referee::Referee>(options));
        ASSERT_EQ(referees.back()->start(), "");
    }
    Client a(server.url());
    Client b(server.url());
    Seats g;
    open_game(a, g);
    engine::Game local;
    std::vector<PressRecord> taken;
    int both_refused = 0;
    for (std::uint64_t n = 1; n <= 60 && local.winner == engine::Stone::none; ++n) {
        const Seat seat = local.mover == engine::Stone::black ? Seat::black : Seat::white;
        // One proposes a cell, the other ends the turn.
        const Press cell = engine::cell_press(static_cast<int>(n * 7 % 16));
        const Press end = Press::end_turn;
        std::optional<std::string> ra;
        std::optional<std::string> rb;
        std::thread ta([&] {
            ra = a.request(propose_subject(g.id),
                           encode(ProposeRequest{seat, g.secret(seat), n, cell}));
        });
        std::thread tb([&] {
            rb = b.request(propose_subject(g.id),
                           encode(ProposeRequest{seat, g.secret(seat), n, end}));
        });
        ta.join();
        tb.join();
        ASSERT_TRUE(ra && rb) << "no answer at " << n;
        const bool a_ok = decode_propose_reply(*ra).value.has_value();
        const bool b_ok = decode_propose_reply(*rb).value.has_value();
        ASSERT_FALSE(a_ok && b_ok) << "both taken at " << n << ": " << *ra << " " << *rb;
        if (!a_ok && !b_ok) {
            // Both lost to each other's append ("busy"): the number is still free.
            both_refused += 1;
            --n;
            ASSERT_LT(both_refused, 20);
            continue;
        }
        const Press winner = a_ok ? cell : end;
        const std::string loser = a_ok ? *rb : *ra;
        EXPECT_EQ(refusal(loser), already_recorded_reason(n));
        taken.push_back({n, seat, winner});
        local.press(winner);
    }
    const auto record = history(a, g.id);
    EXPECT_EQ(record, taken);
    engine::Game replayed;
    for (const auto& p : record) {
        replayed.press(p.press);
    }
    EXPECT_EQ(replayed, local);
    // Both referees judged some of the losing proposals (the queue group shares them out).
    for (auto& r : referees) {
        const std::string counts = r->counts_since();
        EXPECT_NE(counts.find("press already in the record"), std::string::npos) << counts;
        r->stop();
    }
}

// What the referees' races rest on: an append expecting sequence 0 succeeds only on a game with no
// record, and one expecting an old sequence fails.
TEST(OnlineServer, TheServerHonoursTheExpectedLastSequence) {
    LocalServer server(1);
    Client admin(server.url(), "referee", server.password());
    jsCtx* js = nullptr;
    ASSERT_EQ(natsConnection_JetStream(&js, admin.nc, nullptr), NATS_OK);
    const std::string subject = record_subject(game_id(new_code()));
    const auto append = [&](const char* expected) {
        const std::string body = encode_record(SeatRecord{Seat::black, secret_key(new_secret())});
        natsMsg* msg = nullptr;
        natsMsg_Create(&msg, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
        natsMsgHeader_Set(msg, "Nats-Expected-Last-Subject-Sequence", expected);
        jsPubAck* ack = nullptr;
        jsErrCode code = static_cast<jsErrCode>(0);
        const natsStatus s = js_PublishMsg(&ack, js, msg, nullptr, &code);
        natsMsg_Destroy(msg);
        std::uint64_t seq = 0;
        if (s == NATS_OK) {
            seq = ack->Sequence;
            jsPubAck_Destroy(ack);
        }
        return std::pair{seq, code};
    };
    const auto [first, first_code] = append("0");
    EXPECT_NE(first, 0u);
    EXPECT_EQ(append("0").second, JSStreamWrongLastSequenceErr);
    EXPECT_EQ(append(std::to_string(first - 1).c_str()).second, JSStreamWrongLastSequenceErr);
    EXPECT_NE(append(std::to_string(first).c_str()).first, 0u);
    jsCtx_Destroy(js);
}

TEST(OnlineServer, AKilledRefereeLosesNothing) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 7);
    // Press 8 goes out and the referee is killed: it may or may not have been recorded.
    c.publish(propose_subject(g.id), propose_body(g, seat_at(SHORT_GAME, 7), 8, SHORT_GAME[7]),
              "_INBOX.lost");
    server.run("kill-referee 1");
    server.run("start-referee 2");
    // Sent again, it is recorded exactly once; so is press 7, sent again too.
    play(c, g, SHORT_GAME, 6, SHORT_GAME.size());
    expect_record_is(c, g, SHORT_GAME);
    EXPECT_EQ(stored(server), 2 + SHORT_GAME.size());
    // Stopped with SIGTERM, the new referee says so and nothing else.
    server.run("stop");
    const std::string said = server.log("referee-2.log");
    EXPECT_NE(said.find("quillane-referee: stopping\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("lost the server"), std::string::npos) << said;
    for (const auto& secret : {g.black, g.white}) {
        EXPECT_EQ(said.find(secret), std::string::npos);
    }
}

// A whole game between two of the engine's players, as presses: the local game every online
// record below is held to.
std::vector<Press> engine_game(std::uint64_t seed) {
    engine::Random random(seed);
    engine::Game game;
    std::vector<Press> out;
    for (int turn = 0; turn < 200 && game.winner == engine::Stone::none; ++turn) {
        const auto move =
            engine::choose_move(game.board(), game.mover, engine::Level::easy, random);
        for (const Press p : engine::presses(move)) {
            out.push_back(p);
            game.press(p);
            if (game.winner != engine::Stone::none) {
                break;
            }
        }
    }
    return out;
}

// Two players, each on a connection of its own and listening to the game's live subject, as a
// player's program does: the mover proposes (again after a timeout or "try again"), and the other
// waits to hear the press live, asking history when it does not come.
class Table {
public:
    Table(const std::string& url, const Seats& g, bool first_server = false)
        : g_(g), black_(url, "", "", first_server), white_(url, "", "", first_server) {
        for (int s = 0; s < 2; ++s) {
            natsConnection* nc = (s == 0 ? black_ : white_).nc;
            natsConnection_Subscribe(&live_[s], nc, live_subject(g.id).c_str(), on_live,
                                     &heard_[s]);
            natsConnection_Flush(nc);
        }
    }
    ~Table() {
        for (auto* sub : live_) {
            natsSubscription_Destroy(sub);
        }
    }
    Client& player(Seat s) { return s == Seat::black ? black_ : white_; }

    // Plays presses [from, to) of a whole game from its start; false (and a failure) when a press
    // is not taken or the other player never learns of it.
    bool play(const std::vector<Press>& presses, std::size_t from, std::size_t to) {
        engine::Game local;
        for (std::size_t i = 0; i < from; ++i) {
            local.press(presses[i]);
        }
        for (std::size_t i = from; i < to; ++i) {
            const Seat seat = local.mover == engine::Stone::black ? Seat::black : Seat::white;
            const std::uint64_t n = i + 1;
            const std::string reply =
                player(seat).ask(propose_subject(g_.id),
                                 encode(ProposeRequest{seat, g_.secret(seat), n, presses[i]}));
            const auto answer = decode_propose_reply(reply);
            if (!answer || answer.value->n != n) {
                ADD_FAILURE() << "press " << n << ": " << reply;
                return false;
            }
            if (!heard_by(other(seat), n)) {
                ADD_FAILURE() << "press " << n << " never reached the other player";
                return false;
            }
            local.press(presses[i]);
        }
        return true;
    }
    // Live messages heard by a seat, with duplicates, in order of arrival.
    std::vector<PressRecord> heard(Seat s) {
        std::lock_guard lock(heard_[static_cast<int>(s)].mutex);
        return heard_[static_cast<int>(s)].presses;
    }
    int from_history() const { return from_history_; }

private:
    struct Heard {
        std::mutex mutex;
        std::vector<PressRecord> presses;
    };
    static void on_live(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* heard = static_cast<Heard*>(closure);
        const auto live =
            decode_live(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
        natsMsg_Destroy(msg);
        if (live && std::holds_alternative<PressRecord>(*live.value)) {
            std::lock_guard lock(heard->mutex);
            heard->presses.push_back(std::get<PressRecord>(*live.value));
        }
    }
    // Waits (bounded) for press n live; a referee killed between its append and its announcement
    // never sends it, and then the record tells.
    bool heard_by(Seat s, std::uint64_t n) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(heard_[static_cast<int>(s)].mutex);
                for (const auto& p : heard_[static_cast<int>(s)].presses) {
                    if (p.n == n) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (history(player(s), g_.id).size() >= n) {
            from_history_ += 1;
            return true;
        }
        return false;
    }

    const Seats& g_;
    Client black_;
    Client white_;
    natsSubscription* live_[2] = {};
    Heard heard_[2];
    int from_history_ = 0;
};

// The record of a finished game is exactly the local game's presses: each once, in order, and the
// same final board; what a player heard live agrees with it.
void expect_record_is_game(Client& c, const Seats& g, const std::vector<Press>& presses,
                           Table& table) {
    const auto record = history(c, g.id);
    engine::Game local;
    std::vector<PressRecord> expected;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        expected.push_back(
            {i + 1, local.mover == engine::Stone::black ? Seat::black : Seat::white, presses[i]});
        local.press(presses[i]);
    }
    ASSERT_NE(local.winner, engine::Stone::none);
    EXPECT_EQ(record, expected);
    engine::Game replayed;
    for (const auto& p : record) {
        replayed.press(p.press);
    }
    EXPECT_EQ(replayed, local);
    for (const Seat s : {Seat::black, Seat::white}) {
        for (const auto& p : table.heard(s)) {
            ASSERT_GE(p.n, 1u);
            ASSERT_LE(p.n, expected.size());
            EXPECT_EQ(p, expected[p.n - 1]) << "heard live by " << seat_name(s);
        }
    }
}

// Two referees; the one judging the game is killed with SIGKILL while presses are in flight. The
// other takes its games over and carries this one to its end: nothing lost, nothing doubled, the
// local game's record.
TEST(OnlineServer, TwoRefereesOneKilledMidGameLoseNothing) {
    LocalServer server(2);
    const auto presses = engine_game(7);
    ASSERT_GE(presses.size(), 12u);
    partitions_judged_by(server, 2, 1);
    const Seats g = game_in(partitions_judged_by(server, 1, 1));
    Client host(server.url());
    open_game(host, g);
    Table table(server.url(), g);
    // Referee 1 judges the first half. Then the next press goes out several times at once, so that
    // it has them in hand, and it dies: its copies may or may not have been recorded, or
    // announced.
    const std::size_t half = presses.size() / 2;
    ASSERT_TRUE(table.play(presses, 0, half));
    engine::Game before;
    for (std::size_t i = 0; i < half; ++i) {
        before.press(presses[i]);
    }
    const Seat seat = before.mover == engine::Stone::black ? Seat::black : Seat::white;
    for (int copy = 0; copy < 4; ++copy) {
        table.player(seat).publish(
            propose_subject(g.id),
            encode(ProposeRequest{seat, g.secret(seat), half + 1, presses[half]}),
            "_INBOX.unanswered");
    }
    natsConnection_Flush(table.player(seat).nc);
    server.run("kill-referee 1");
    // The survivor takes the rest, the press in flight sent again among them.
    ASSERT_TRUE(table.play(presses, half, presses.size()));
    expect_record_is_game(host, g, presses, table);
    EXPECT_EQ(stored(server), 2 + presses.size());
    // The survivor took over every partition, and says nothing of losing the server.
    EXPECT_EQ(partitions_judged_by(server, 2, 0).size(), static_cast<std::size_t>(PARTITIONS));
    server.run("stop");
    const std::string said = server.log("referee-2.log");
    EXPECT_EQ(said.find("lost the server"), std::string::npos) << said;
    EXPECT_GT(presses_accepted(said), 0u) << said;
}

// The server frozen for longer than the referee waits for an append, while games are being played
// as fast as they go: an append it left unanswered is refused as unwritten, though the server may
// make it once it goes on; the press sent again is then answered from the record, not recorded
// twice. Every game played, the one in play when the server froze included, is the local game.
TEST(OnlineServer, AServerFrozenMidAppendLosesAndDoublesNothing) {
    LocalServer server(1);
    constexpr int PLAYERS = 6;
    constexpr int GAMES_EACH = 25;
    struct Played {
        Seats g;
        std::vector<Press> presses;
        std::unique_ptr<Table> table;
        bool over = false;
    };
    // Connected beforehand: a frozen server takes no new connection.
    std::vector<std::vector<Played>> games(PLAYERS);
    for (int t = 0; t < PLAYERS; ++t) {
        games[static_cast<std::size_t>(t)].reserve(GAMES_EACH);  // the tables hold their seats
        for (int k = 0; k < GAMES_EACH; ++k) {
            Played& p = games[static_cast<std::size_t>(t)].emplace_back();
            p.presses = engine_game(static_cast<std::uint64_t>(1000 * t + k));
            p.table = std::make_unique<Table>(server.url(), p.g);
        }
    }
    std::atomic<int> finished{0};
    std::atomic<bool> enough{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < PLAYERS; ++t) {
        threads.emplace_back([&, t] {
            for (auto& p : games[static_cast<std::size_t>(t)]) {
                if (enough) {
                    return;
                }
                open_game(p.table->player(Seat::black), p.g);
                if (!p.table->play(p.presses, 0, p.presses.size())) {
                    return;
                }
                p.over = true;
                finished += 1;
            }
        });
    }
    for (int i = 0; i < 500 && finished < PLAYERS; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.run("signal-server STOP");
    std::this_thread::sleep_for(std::chrono::seconds(6));
    server.run("signal-server CONT");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    enough = true;
    for (auto& thread : threads) {
        thread.join();
    }
    Client reader(server.url());
    std::uint64_t messages = 0;
    int over = 0;
    for (auto& each : games) {
        for (auto& p : each) {
            if (p.over) {
                expect_record_is_game(reader, p.g, p.presses, *p.table);
                messages += 2 + p.presses.size();
                over += 1;
            }
        }
    }
    EXPECT_GT(over, PLAYERS);
    EXPECT_EQ(stored(server), messages);
}

// With several referees each game has one: its presses are all judged by the same referee, so none
// is lost to another referee's append or refused for being busy, and the games are shared out.
TEST(OnlineServer, EachGameIsJudgedByOneReferee) {
    LocalServer server(2);
    const std::vector<int> partitions[2] = {partitions_judged_by(server, 1, 1),
                                            partitions_judged_by(server, 2, 1)};
    ASSERT_EQ(partitions[0].size() + partitions[1].size(), static_cast<std::size_t>(PARTITIONS));
    std::uint64_t expected[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 2; ++k) {
            const auto presses = engine_game(11 + static_cast<std::uint64_t>(round * 2 + k));
            const Seats g = game_in(partitions[k]);
            Client host(server.url());
            open_game(host, g);
            Table table(server.url(), g);
            ASSERT_TRUE(table.play(presses, 0, presses.size()));
            expect_record_is_game(host, g, presses, table);
            expected[k] += presses.size();
        }
    }
    server.run("stop");
    for (int k = 0; k < 2; ++k) {
        const std::string said = server.log("referee-" + std::to_string(k + 1) + ".log");
        EXPECT_EQ(presses_accepted(said), expected[k]) << said;
        EXPECT_EQ(said.find("appends to another referee"), std::string::npos) << said;
        EXPECT_EQ(said.find("busy"), std::string::npos) << said;
        EXPECT_EQ(said.find("out of order"), std::string::npos) << said;
    }
}

TEST(OnlineServer, TheGameCarriesOnAfterTheServerIsKilledAndRestarted) {
    LocalServer server(1);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, 5);
    server.run("kill-server");
    server.run("start-server");
    play(c, g, SHORT_GAME, 5, 9);
    // Stopped for a few seconds, then going on.
    server.run("signal-server STOP");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    server.run("signal-server CONT");
    play(c, g, SHORT_GAME, 9, SHORT_GAME.size());
    expect_record_is(c, g, SHORT_GAME);
    EXPECT_EQ(stored(server), 2 + SHORT_GAME.size());
}

// quillane-referee --status as the operator runs it: its standard output and its exit status.
struct Said {
    std::string out;
    int status = -1;
};
Said referee_status(const LocalServer& server, const std::string& args) {
    const char* referee = std::getenv("QUILLANE_REFEREE");
    if (referee == nullptr) {
        ADD_FAILURE() << "QUILLANE_REFEREE is not set";
        return {};
    }
    FILE* pipe =
        popen((std::string(referee) + " --status --server " + server.url() + " " + args + " 2>&1")
                  .c_str(),
              "r");
    Said said;
    said.out = read_all(pipe);
    const int status = pclose(pipe);
    said.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return said;
}

// The numbers after each `prefix` in a text, added up ("accepted " → the presses of each referee).
std::uint64_t sum_after(const std::string& text, const std::string& prefix) {
    std::uint64_t total = 0;
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        total += std::strtoull(text.c_str() + at + prefix.size(), nullptr, 10);
    }
    return total;
}

TEST(OnlineServer, TheOperatorAsksEveryRefereeForItsCounts) {
    LocalServer server(2);
    Client c(server.url());
    Seats g;
    open_game(c, g);
    play(c, g, SHORT_GAME, 0, SHORT_GAME.size());
    // One refusal: the game is over.
    EXPECT_EQ(refusal(c.ask(propose_subject(g.id), propose_body(g, Seat::white, 14, "a3"))),
              "game is over");
    // Fifty refusals that each name a different version: counted as one reason, not fifty.
    for (int v = 2; v < 52; ++v) {
        const auto reply = c.request("quillane.create", "{\"v\":" + std::to_string(v) + "}");
        ASSERT_TRUE(reply) << "version " << v;
    }
    const std::string password_file = server.dir() + "/status-password";

    Said text;
    // The referees settle who judges what within a second or two of starting.
    for (int i = 0; i < 30; ++i) {
        text = referee_status(server, "--password-file " + password_file);
        if (text.status == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_EQ(text.out.rfind("2 referees answered; 16 of 16 partitions judged; store ", 0), 0u)
        << text.out;
    EXPECT_EQ(sum_after(text.out, "accepted "), SHORT_GAME.size()) << text.out;
    EXPECT_EQ(sum_after(text.out, " presses, "), 2u) << "the two seats: " << text.out;
    EXPECT_NE(text.out.find("1 game is over"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nstatus: ok\n"), std::string::npos) << text.out;

    const Said prometheus =
        referee_status(server, "--format prometheus --password-file " + password_file);
    EXPECT_EQ(prometheus.status, 0) << prometheus.out;
    EXPECT_NE(prometheus.out.find("\nquillane_status_ok 1\n"), std::string::npos) << prometheus.out;
    EXPECT_NE(prometheus.out.find("\nquillane_referees 2\n"), std::string::npos) << prometheus.out;
    std::uint64_t presses = 0;
    std::istringstream lines(prometheus.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("quillane_accepted_presses_total{", 0) == 0) {
            presses += std::strtoull(line.c_str() + line.rfind(' ') + 1, nullptr, 10);
        }
    }
    EXPECT_EQ(presses, SHORT_GAME.size()) << prometheus.out;
    EXPECT_EQ(sum_after(prometheus.out, "reason=\"not understood: version\"} "), 50u)
        << prometheus.out;
    EXPECT_EQ(prometheus.out.find("reason=\"not understood: version "), std::string::npos)
        << prometheus.out;

    // A wrong password: refused by the server, said in one line.
    const std::string wrong = server.dir() + "/wrong-password";
    std::ofstream(wrong) << "qnotthepassword0000\n";
    const Said refused = referee_status(server, "--password-file " + wrong);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out.rfind("quillane-referee: cannot connect to ", 0), 0u) << refused.out;
    EXPECT_EQ(std::count(refused.out.begin(), refused.out.end(), '\n'), 1) << refused.out;
}

TEST(OnlineServer, OnlyTheOperatorMayAskForStatusAndOnlyItHearsTheAnswers) {
    LocalServer server(1);
    const std::string status_password = [&] {
        std::ifstream in(server.dir() + "/status-password");
        std::string line;
        std::getline(in, line);
        return line;
    }();
    Client operator_(server.url(), "status", status_password);
    Client referee(server.url(), "referee", server.password());
    Client player(server.url());
    Seats g;
    open_game(player, g);
    const std::uint64_t before = stored(server);

    // Where the answers could go: the operator's own inbox, a referee's inbox, a game's record.
    natsSubscription* mine = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&mine, operator_.nc, "_INBOX.status.mine"), NATS_OK);
    natsSubscription* referees_inbox = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&referees_inbox, referee.nc, "_INBOX.someone"), NATS_OK);
    natsConnection_Flush(operator_.nc);
    natsConnection_Flush(referee.nc);
    for (const char* reply :
         {"_INBOX.someone", "quillane.live.x", "$JS.API.STREAM.PURGE.QUILLANE_GAMES"}) {
        ASSERT_EQ(operator_.publish("quillane.status", "", reply), NATS_OK);
    }
    ASSERT_EQ(operator_.publish("quillane.status", "", ("quillane.record." + g.id).c_str()),
              NATS_OK);
    // The player may not ask, and hears nothing in its own account's inboxes; nor may the
    // operator do anything else.
    ASSERT_EQ(player.publish("quillane.status", "", "_INBOX.status.mine"), NATS_OK);
    natsSubscription* eavesdrop = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&eavesdrop, player.nc, "_INBOX.status.>"), NATS_OK);
    natsConnection_Flush(player.nc);
    ASSERT_EQ(operator_.publish(propose_subject(g.id), propose_body(g, Seat::black, 1, "a1")),
              NATS_OK);
    ASSERT_EQ(operator_.publish(record_subject(g.id), "{}"), NATS_OK);
    // The operator's own request, last: once its answer is in, the others would have been too.
    ASSERT_EQ(operator_.publish("quillane.status", "", "_INBOX.status.mine"), NATS_OK);
    natsMsg* msg = nullptr;
    ASSERT_EQ(natsSubscription_NextMsg(&msg, mine, 3000), NATS_OK);
    const auto answer =
        referee::decode_status(std::string_view(natsMsg_GetData(msg), natsMsg_GetDataLength(msg)));
    natsMsg_Destroy(msg);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->accepted_seats, 2u);
    EXPECT_NE(natsSubscription_NextMsg(&msg, mine, 300), NATS_OK) << "one answer a request";
    EXPECT_NE(natsSubscription_NextMsg(&msg, referees_inbox, 300), NATS_OK);
    EXPECT_NE(natsSubscription_NextMsg(&msg, eavesdrop, 300), NATS_OK);
    natsSubscription_Destroy(mine);
    natsSubscription_Destroy(referees_inbox);
    natsSubscription_Destroy(eavesdrop);
    EXPECT_EQ(stored(server), before) << "nothing was written into a record";
    // The player's request and the operator's two publications, refused.
    int refused = 0;
    for (int i = 0; i < 50 && refused < 3; ++i) {
        refused = server.count_in_log("Violation - User \"player\"") +
                  server.count_in_log("Violation - User \"status\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(refused, 3);
    play(player, g, SHORT_GAME, 0, 2);
}

TEST(OnlineServer, WithNoRefereeTheStatusSaysSo) {
    LocalServer server(1);
    server.run("kill-referee 1");
    const std::string password = "--password-file " + server.dir() + "/status-password";
    const Said said = referee_status(server, password);
    EXPECT_EQ(said.status, 1);
    EXPECT_EQ(said.out, "status: not ok: no referee answered\n");
    const Said prometheus = referee_status(server, "--format prometheus " + password);
    EXPECT_EQ(prometheus.status, 1);
    EXPECT_NE(prometheus.out.find("\nquillane_status_ok 0\n"), std::string::npos) << prometheus.out;
    EXPECT_NE(prometheus.out.find("\nquillane_partitions_unserved 16\n"), std::string::npos);
}

// Three servers in a cluster, two referees, and both players connected to the first server: it is
// killed with SIGKILL mid-game. Both players reconnect to another server (they were given all
// three), the record has three copies, and the game goes on to its end with nothing lost and no
// press refused (a referee reading a copy that lags asks the stream's leader before refusing).
TEST(OnlineCluster, TheGameGoesOnWhenThePlayersServerIsKilled) {
    LocalServer server(2, true);
    const auto urls = online::server_list(server.url());
    ASSERT_EQ(urls.size(), 3u);
    const auto presses = engine_game(7);
    ASSERT_GE(presses.size(), 12u);
    Seats g;
    Table table(server.url(), g, true);
    open_game(table.player(Seat::black), g);
    const std::size_t half = presses.size() / 2;
    ASSERT_TRUE(table.play(presses, 0, half));
    const auto connected = [&](Seat s) {
        char buffer[256] = {};
        natsConnection_GetConnectedUrl(table.player(s).nc, buffer, sizeof buffer);
        return std::string(buffer);
    };
    for (const Seat s : {Seat::black, Seat::white}) {
        ASSERT_EQ(connected(s), urls[0]);
    }
    server.run("kill-node 1");
    ASSERT_TRUE(table.play(presses, half, presses.size()));
    for (const Seat s : {Seat::black, Seat::white}) {
        const std::string now = connected(s);
        EXPECT_TRUE(now == urls[1] || now == urls[2]) << seat_name(s) << " on " << now;
    }
    expect_record_is_game(table.player(Seat::white), g, presses, table);
    std::int64_t replicas = 0;
    EXPECT_EQ(stored(server, &replicas), 2 + presses.size());
    EXPECT_EQ(replicas, 3);
}

}  // namespace
}  // namespace quillane::online
