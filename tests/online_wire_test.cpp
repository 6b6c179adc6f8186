// The online wire: invite codes, ids, secrets, press names, and every message through encode and a
// strict decode, hostile texts included; the server's configuration held to it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "online/wire/server_defaults.hpp"
#include "online/wire/wire.hpp"

namespace quillane::online {
namespace {

using engine::Press;

const std::string SECRET(64, 'a');

TEST(InviteCode, FreshCodesAreCanonicalAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string code = new_code();
        ASSERT_EQ(code.size(), CODE_SYMBOLS);
        for (const char c : code) {
            EXPECT_NE(CODE_ALPHABET.find(c), std::string_view::npos) << code;
        }
        const auto parsed = parse_code(code);
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(*parsed.value, code);
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(InviteCode, EverySymbolAppears) {
    std::set<char> symbols;
    for (int i = 0; i < 100; ++i) {
        for (const char c : new_code()) {
            symbols.insert(c);
        }
    }
    EXPECT_EQ(symbols.size(), CODE_ALPHABET.size());
}

TEST(InviteCode, ShownInGroupsOfFour) {
    EXPECT_EQ(display_code("KFR7M2QX9TJD"), "KFR7-M2QX-9TJD");
}

TEST(InviteCode, ReadAsTyped) {
    struct Case {
        const char* typed;
        const char* canonical;  // nullptr: refused
    };
    const Case cases[] = {
        {"KFR7-M2QX-9TJD", "KFR7M2QX9TJD"},
        {"kfr7m2qx9tjd", "KFR7M2QX9TJD"},
        {" kfr7 m2qx\t9tjd ", "KFR7M2QX9TJD"},
        {"oOiI-lL00-1111", "001111001111"},
        {"KFR7-M2QX-9TJ", nullptr},    // 11 symbols
        {"KFR7-M2QX-9TJDA", nullptr},  // 13
        {"KFR7-M2QX-9TJU", nullptr},   // U is no code symbol
        {"KFR7-M2QX-9TJ!", nullptr},
        {"KFR7_M2QX_9TJD", nullptr},
        {"", nullptr},
        {"KFR7-M2QX-9T\xC3\xA9", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_code(c.typed);
        if (c.canonical) {
            ASSERT_TRUE(parsed) << c.typed << ": " << parsed.error;
            EXPECT_EQ(*parsed.value, c.canonical);
        } else {
            EXPECT_FALSE(parsed) << c.typed;
            EXPECT_FALSE(parsed.error.empty());
            for (const char ch : parsed.error) {
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "unprintable byte in: " << parsed.error;
            }
        }
    }
    EXPECT_FALSE(parse_code(std::string(10000, '-')));
}

TEST(GameId, IsTheHashOfTheCode) {
    // printf 'quillane-game:KFR7M2QX9TJD' | sha256sum | cut -c1-32
    EXPECT_EQ(game_id("KFR7M2QX9TJD"), "62e8108490b0dfa8621829b777c12429");
    EXPECT_TRUE(is_game_id(game_id("KFR7M2QX9TJD")));
    EXPECT_NE(game_id("KFR7M2QX9TJD"), game_id("KFR7M2QX9TJE"));
    EXPECT_FALSE(is_game_id("62E8108490B0DFA8621829B777C12429"));
    EXPECT_FALSE(is_game_id("62e8108490b0dfa8621829b777c1242"));
    EXPECT_FALSE(is_game_id("62e8108490b0dfa8621829b777c12429>"));
}

// A watch code names the game's id and no more: read back to the id, whatever the id, and refused
// in the same words as a mistyped invite code.
TEST(WatchCode, IsTheGameIdAndBack) {
    for (int i = 0; i < 200; ++i) {
        const std::string id = game_id(new_code());
        const std::string code = watch_code(id);
        ASSERT_EQ(code.size(), WATCH_SYMBOLS);
        EXPECT_LE(CODE_ALPHABET.find(code[0]), 7u) << code;
        const auto back = parse_watch_code(display_code(code));
        ASSERT_TRUE(back) << back.error;
        EXPECT_EQ(*back.value, id);
        // Typed in lower case with its groups' hyphens.
        std::string typed = display_code(code);
        for (char& c : typed) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(parse_watch_code(typed).value, id);
    }
    EXPECT_EQ(watch_code(std::string(32, '0')), std::string(26, '0'));
    EXPECT_EQ(watch_code(std::string(32, 'f')), "7" + std::string(25, 'Z'));
    const struct {
        const char* typed;
        const char* reason;
    } refused[] = {
        {"7ZZZZ-ZZZZZ", "watch code has 10 symbols, not 26"},
        {"KFR7-M2QX-9TJD", "watch code has 12 symbols, not 26"},
        {"8ZZZZZZZZZZZZZZZZZZZZZZZZZ",
         "watch code begins with '8': a watch code begins with 0 to 7"},
        {"7ZZZZZZZZZZZZZZZZZZZZZZZZU", "watch code has 'U', which is not a code symbol"},
        {"7ZZZZZZZZZZZZZZZZZZZZZZZZ!", "watch code has '!', which is not a code symbol"},
    };
    for (const auto& r : refused) {
        const auto parsed = parse_watch_code(r.typed);
        EXPECT_FALSE(parsed) << r.typed;
        EXPECT_EQ(parsed.error, r.reason) << r.typed;
    }
    EXPECT_EQ(parse_watch_code(std::string(200, '0')).error, "watch code is too long");
}

TEST(GameId, ARematchFollowsFromTheGameAndNoCodeGivesIt) {
    const std::string id = game_id("KFR7M2QX9TJD");
    EXPECT_EQ(rematch_id(id), sha256_hex("quillane-rematch:" + id).substr(0, 32));
    EXPECT_TRUE(is_game_id(rematch_id(id)));
    EXPECT_NE(rematch_id(id), id);
    EXPECT_NE(rematch_id(rematch_id(id)), rematch_id(id));
}

TEST(Secret, FreshAndKeyed) {
    const std::string a = new_secret();
    const std::string b = new_secret();
    EXPECT_TRUE(is_secret(a));
    EXPECT_NE(a, b);
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(secret_key(a), sha256_hex(a));
    EXPECT_TRUE(secret_matches(a, secret_key(a)));
    EXPECT_FALSE(secret_matches(b, secret_key(a)));
    EXPECT_FALSE(secret_matches(a, ""));
    EXPECT_FALSE(is_secret(std::string(64, 'A')));
    EXPECT_FALSE(is_secret(std::string(63, 'a')));
}

TEST(PressNames, EveryPressHasOneNameAndBack) {
    std::set<std::string> names;
    for (int i = 0; i <= static_cast<int>(Press::elsewhere); ++i) {
        const auto press = static_cast<Press>(i);
        const std::string name = press_name(press);
        names.insert(name);
        const auto back = parse_press(name);
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(*back, press);
    }
    EXPECT_EQ(names.size(), 21u);
    EXPECT_EQ(press_name(engine::cell_press(0)), "a1");
    EXPECT_EQ(press_name(engine::cell_press(6)), "c2");  // column c, row 2
    EXPECT_EQ(press_name(engine::cell_press(15)), "d4");
    EXPECT_EQ(press_name(Press::end_turn), "end");
    for (const char* bad : {"e1", "a5", "a0", "A1", "b22", "", "End", "end ", "pass"}) {
        EXPECT_FALSE(parse_press(bad)) << bad;
    }
}

TEST(Subjects, CarryTheGameId) {
    const std::string id = game_id("KFR7M2QX9TJD");
    EXPECT_EQ(propose_subject(id), "quillane.propose." + id);
    EXPECT_EQ(live_subject(id), "quillane.live." + id);
    EXPECT_EQ(record_subject(id), "quillane.record." + id);
    EXPECT_EQ(game_of_subject(propose_subject(id), "propose"), id);
    EXPECT_EQ(game_of_subject(history_subject(id), "history"), id);
    EXPECT_FALSE(game_of_subject(history_subject(id), "propose"));
    EXPECT_FALSE(game_of_subject("quillane.propose.abc", "propose"));
    EXPECT_FALSE(game_of_subject("quillane.propose." + id + ".x", "propose"));
}

// The referees listen on the partitions the server's mapping makes; a game's requests reach the
// one partition the server's hash of its id gives.
TEST(Subjects, ThePartitionIsTheServersHashOfTheGameId) {
    // As nats-server's partition(16,1) placed these tokens.
    const struct {
        const char* token;
        int partition;
    } placed[] = {{"0123abcd", 1}, {"ffff0000", 5}, {"a1b2c3d4", 13}};
    for (const auto& p : placed) {
        EXPECT_EQ(partition_of(p.token), p.partition) << p.token;
    }
    // Game ids spread over every partition.
    std::vector<int> seen(PARTITIONS, 0);
    for (int i = 0; i < 64 * PARTITIONS; ++i) {
        const int p = partition_of(game_id(new_code()));
        ASSERT_GE(p, 0);
        ASSERT_LT(p, PARTITIONS);
        seen[static_cast<std::size_t>(p)] += 1;
    }
    for (int p = 0; p < PARTITIONS; ++p) {
        EXPECT_GT(seen[static_cast<std::size_t>(p)], 0) << p;
    }
    EXPECT_EQ(partition_subject("propose", 3), "quillane.propose.3.*");
    EXPECT_EQ(partition_subject("history", 15), "quillane.history.15.*");

    const std::string id = game_id("KFR7M2QX9TJD");
    EXPECT_EQ(game_of_subject("quillane.propose.0." + id, "propose"), id);
    EXPECT_EQ(game_of_subject("quillane.history.15." + id, "history"), id);
    for (const std::string& bad :
         {"quillane.propose.16." + id, "quillane.propose.07." + id, "quillane.propose.x." + id,
          "quillane.propose.." + id, "quillane.propose.100." + id, "quillane.propose.-1." + id,
          "quillane.propose.3." + id + ".4", "quillane.history.3." + id}) {
        EXPECT_FALSE(game_of_subject(bad, "propose")) << bad;
    }
}

TEST(Subjects, TheServerMapsTheGamesSubjectsToAsManyPartitionsAsTheReferees) {
    std::ifstream in(QUILLANE_SERVER_CONF);
    ASSERT_TRUE(in) << QUILLANE_SERVER_CONF;
    const std::string conf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* kind : {"propose", "act", "history"}) {
        const std::string mapping = std::string("\"quillane.") + kind + ".*\": \"quillane." + kind +
                                    ".{{partition(" + std::to_string(PARTITIONS) +
                                    ",1)}}.{{wildcard(1)}}\"";
        EXPECT_NE(conf.find(mapping), std::string::npos) << mapping;
    }
}

std::string server_file(const std::string& name) {
    std::ifstream in(std::string(QUILLANE_SERVER_DIR) + "/" + name);
    EXPECT_TRUE(in) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What follows "NAME=" on a line of an environment file, or "" without one.
std::string env_value(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + "=", 0) == 0) {
            return line.substr(name.size() + 1);
        }
    }
    return "";
}

// The quoted strings of the list that follows `list` (`allow: [`), after `from` in `text`.
std::vector<std::string> quoted_after(const std::string& text, const std::string& from,
                                      const std::string& list) {
    std::vector<std::string> out;
    const std::size_t at = text.find(from);
    const std::size_t start = at == std::string::npos ? at : text.find(list, at);
    if (start == std::string::npos) {
        ADD_FAILURE() << "no " << list << " after " << from;
        return out;
    }
    const std::size_t end = text.find(']', start);
    for (std::size_t q = text.find('"', start); q < end;) {
        const std::size_t close = text.find('"', q + 1);
        out.push_back(text.substr(q + 1, close - q - 1));
        q = text.find('"', close + 1);
    }
    return out;
}

// Whether a NATS subject (or a subscription's, with its own wildcards) falls under `pattern`,
// where * stands for one token and > for all that follow.
bool falls_under(std::string_view subject, std::string_view pattern) {
    for (;;) {
        const std::size_t s = subject.find('.');
        const std::size_t p = pattern.find('.');
        const std::string_view token = pattern.substr(0, p);
        if (token == ">") {
            return !subject.empty();
        }
        if (token != "*" && token != subject.substr(0, s)) {
            return false;
        }
        if (s == std::string_view::npos || p == std::string_view::npos) {
            return s == p;
        }
        subject.remove_prefix(s + 1);
        pattern.remove_prefix(p + 1);
    }
}

bool allowed(const std::string& subject, const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) {
        if (falls_under(subject, pattern)) {
            return true;
        }
    }
    return false;
}

TEST(ServerConfiguration, SubjectsFallUnderTheirPatterns) {
    EXPECT_TRUE(falls_under("quillane.live.abc", "quillane.live.*"));
    EXPECT_TRUE(falls_under("quillane.propose.3.*", "quillane.propose.*.*"));
    EXPECT_TRUE(falls_under("_INBOX.x.y", "_INBOX.>"));
    EXPECT_FALSE(falls_under("quillane.propose.3.abc", "quillane.propose.*"));
    EXPECT_FALSE(falls_under("quillane.propose", "quillane.propose.*"));
    EXPECT_FALSE(falls_under("quillane.record.abc", "quillane.live.*"));
    EXPECT_FALSE(falls_under("_INBOX", "_INBOX.>"));
}

// The server passes on what the wire carries, and no more: its largest message is the wire's.
TEST(ServerConfiguration, ItsLargestMessageIsTheWires) {
    const std::string conf = server_file("quillane.conf");
    const std::size_t at = conf.find("\nmax_payload: ");
    ASSERT_NE(at, std::string::npos);
    std::size_t end = 0;
    const std::string value = conf.substr(at + 14, conf.find('\n', at + 1) - at - 14);
    const unsigned long number = std::stoul(value, &end);
    const std::string unit = value.substr(end);
    ASSERT_TRUE(unit == "KB" || unit.empty()) << value;
    EXPECT_EQ(number * (unit == "KB" ? 1024 : 1), MAX_MESSAGE_BYTES) << value;
}

// Players reach the referees through the requests their account imports and hear the games' live
// presses, and nothing of the referees' own: the records, the live presses' publishing, the
// requests (which carry secrets). The referees hear every partition and publish the records.
TEST(ServerConfiguration, TheAccountsGiveEachSideTheWiresSubjects) {
    const std::string conf = server_file("quillane.conf");
    const std::string id = game_id("KFR7M2QX9TJD");
    const std::vector<std::string> requests = {std::string(CREATE_SUBJECT),
                                               std::string(JOIN_SUBJECT), propose_subject(id),
                                               act_subject(id), history_subject(id)};
    const auto player_publish = quoted_after(conf, "user: player", "allow: [");
    const auto player_subscribe = quoted_after(conf, "user: player", "subscribe: {");
    const auto exports = quoted_after(conf, "exports: [", "[");
    const auto imports = quoted_after(conf, "imports: [", "[");
    for (const std::string& request : requests) {
        EXPECT_TRUE(allowed(request, player_publish)) << request;
        EXPECT_FALSE(allowed(request, player_subscribe)) << request;
        EXPECT_TRUE(allowed(request, exports)) << request;
        EXPECT_TRUE(allowed(request, imports)) << request;
    }
    EXPECT_TRUE(allowed(here_subject(id), player_publish));
    // A reply comes to an inbox as the client libraries name them.
    for (const std::string& heard :
         {live_subject(id), here_subject(id), std::string("_INBOX.fGmZ0y1dOGyw4Mr6kQn9Ha.1")}) {
        EXPECT_TRUE(allowed(heard, player_subscribe)) << heard;
    }
    EXPECT_TRUE(allowed(live_subject(id), exports));
    EXPECT_TRUE(allowed(live_subject(id), imports));
    for (const std::string& theirs :
         {live_subject(id), record_subject(id), std::string(REFEREES_SUBJECT)}) {
        EXPECT_FALSE(allowed(theirs, player_publish)) << theirs;
    }
    EXPECT_FALSE(allowed(record_subject(id), player_subscribe));

    const auto referee_publish = quoted_after(conf, "user: referee", "allow: [");
    const auto referee_subscribe = quoted_after(conf, "user: referee", "subscribe: {");
    for (const std::string& published :
         {live_subject(id), record_subject(id), std::string(REFEREES_SUBJECT)}) {
        EXPECT_TRUE(allowed(published, referee_publish)) << published;
    }
    for (const std::string_view plain : {CREATE_SUBJECT, JOIN_SUBJECT, REFEREES_SUBJECT}) {
        EXPECT_TRUE(allowed(std::string(plain), referee_subscribe)) << plain;
    }
    for (const char* kind : {"propose", "act", "history"}) {
        for (int p = 0; p < PARTITIONS; ++p) {
            EXPECT_TRUE(allowed(partition_subject(kind, p), referee_subscribe)) << kind << p;
        }
    }
}

// The server package's other files name the server its settings (nats.env) give, which the game's
// default server and the page's WebSocket port are built from: the referees' settings and the web
// server's example.
TEST(ServerConfiguration, ThePackagesFilesNameTheServerItRuns) {
    EXPECT_EQ(env_value(server_file("etc/referee.env"), "QUILLANE_SERVER"), DEFAULT_SERVER);
    const std::string ws_port = env_value(server_file("etc/nats.env"), "QUILLANE_WS_PORT");
    ASSERT_FALSE(ws_port.empty());
    EXPECT_NE(server_file("web/Caddyfile").find("reverse_proxy 127.0.0.1:" + ws_port + "\n"),
              std::string::npos);
}

TEST(Servers, ACommaSeparatedListIsEveryServerInOrder) {
    const struct {
        const char* given;
        std::vector<std::string> servers;
    } cases[] = {
        {"nats://127.0.0.1:4222", {"nats://127.0.0.1:4222"}},
        {"nats://a:1,nats://b:2, nats://c:3 ", {"nats://a:1", "nats://b:2", "nats://c:3"}},
        {" , nats://a:1,,", {"nats://a:1"}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server_list(c.given), c.servers) << '"' << c.given << '"';
    }
}

// A plain nats:// server is taken on this computer only, unless the network is trusted; tls://
// (and the page's ws:// and wss://, which its browser handles) anywhere.
TEST(Servers, APlainConnectionOnlyToThisComputer) {
    const struct {
        const char* urls;
        bool refused;
    } cases[] = {
        {"nats://127.0.0.1:4222", false},
        {"nats://127.0.0.2:4222", false},
        {"nats://localhost:4222", false},
        {"nats://[::1]:4222", false},
        {"127.0.0.1:4222", false},
        {"nats://user:pass@127.0.0.1:4222", false},
        {"tls://games.example.org:4222", false},
        {"ws://games.example.org:9222", false},
        {"nats://games.example.org:4222", true},
        {"nats://192.0.2.1:4222", true},
        {"games.example.org:4222", true},
        {"nats://127.0.0.1.example.org:4222", true},
        {"nats://localhost.example.org:4222", true},
        {"nats://[2001:db8::1]:4222", true},
        {"tls://a.example.org:4222,nats://b.example.org:4222", true},
        {"nats://127.0.0.1:4222,nats://127.0.0.1:4223", false},
    };
    for (const auto& c : cases) {
        const std::string problem = plain_connection_problem(c.urls, false);
        EXPECT_EQ(!problem.empty(), c.refused) << c.urls << ": " << problem;
        EXPECT_EQ(plain_connection_problem(c.urls, true), "") << c.urls;
    }
    EXPECT_EQ(plain_connection_problem("nats://192.0.2.1:4222", false),
              "the server nats://192.0.2.1:4222 is a plain connection to another computer, which "
              "anyone on the way could read and change: use tls://, or --trust-network on a "
              "network you trust");
}

TEST(Messages, RequestsRoundTrip) {
    const auto create =
        decode_create_request(encode(CreateRequest{"KFR7M2QX9TJD", Seat::white, SECRET}));
    ASSERT_TRUE(create) << create.error;
    EXPECT_EQ(create.value->code, "KFR7M2QX9TJD");
    EXPECT_EQ(create.value->seat, Seat::white);
    EXPECT_EQ(create.value->secret, SECRET);

    const auto join = decode_join_request(encode(JoinRequest{"KFR7M2QX9TJD", SECRET}));
    ASSERT_TRUE(join) << join.error;
    EXPECT_EQ(join.value->code, "KFR7M2QX9TJD");

    const auto propose = decode_propose_request(
        encode(ProposeRequest{Seat::black, SECRET, 7, engine::cell_press(5)}));
    ASSERT_TRUE(propose) << propose.error;
    EXPECT_EQ(propose.value->n, 7u);
    EXPECT_EQ(propose.value->press, engine::cell_press(5));

    const auto history = decode_history_request(encode(HistoryRequest{42}));
    ASSERT_TRUE(history) << history.error;
    EXPECT_EQ(history.value->from, 42u);
}

// A request's token goes to the referee and comes back in its reply; a reply decoded for a token
// is taken only when it carries exactly that one, refusals included.
TEST(Messages, RepliesAnswerOnlyTheRequestWhoseTokenTheyCarry) {
    const std::string token = new_token();
    ASSERT_TRUE(is_token(token));
    EXPECT_NE(new_token(), token);
    const auto create =
        decode_create_request(encode(CreateRequest{"KFR7M2QX9TJD", Seat::white, SECRET}, token));
    ASSERT_TRUE(create) << create.error;
    EXPECT_EQ(create.token, token);
    EXPECT_EQ(decode_history_request(encode(HistoryRequest{3})).token, "");
    for (const char* bad : {"\"\"", "\"0123\"", "\"0123456789ABCDEF\"", "\"0123456789abcdeg\""}) {
        const auto h = decode_history_request(std::string(R"({"v":1,"from":1,"t":)") + bad + "}");
        EXPECT_EQ(h.error, "not understood: t is not a request token") << bad;
    }
    EXPECT_EQ(decode_history_request(R"({"v":1,"from":1,"t":7})").error,
              "not understood: t is not a string");

    const std::string other = new_token();
    const std::string ok = with_token(encode(ProposeReply{7}), token);
    EXPECT_TRUE(decode_propose_reply(ok, token));
    EXPECT_TRUE(decode_propose_reply(ok)) << "a caller that asks for no token takes any";
    EXPECT_EQ(decode_propose_reply(ok, other).error, "an answer to another request");
    EXPECT_EQ(decode_propose_reply(encode(ProposeReply{7}), token).error,
              "an answer to another request");
    const auto refused =
        decode_seat_reply(with_token(encode_refusal("no such game"), token), token);
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.error, "no such game");
    const auto forged = decode_seat_reply(with_token(encode_refusal("no such game"), other), token);
    EXPECT_FALSE(forged.refused) << "a refusal for another request refuses nothing";
    EXPECT_EQ(forged.error, "an answer to another request");
    HistoryReply page;
    page.presses.push_back({1, Seat::black, engine::cell_press(0)});
    EXPECT_TRUE(decode_history_reply(with_token(encode(page), token), token));
    EXPECT_FALSE(decode_history_reply(with_token(encode(page), other), token));
    // Added to what is not an object, or with no token, a reply stays as it was.
    EXPECT_EQ(with_token("{}", token), "{\"t\":\"" + token + "\"}");
    EXPECT_EQ(with_token("[1]", token), "[1]");
    EXPECT_EQ(with_token(ok, ""), ok);
}

TEST(Messages, RefusalsThatSayToTryAgain) {
    for (const char* again : {"busy, try again", "too many requests, try again later",
                              "the record cannot be written now, try again",
                              "no room for new games on this server now, try again later"}) {
        EXPECT_TRUE(is_try_again(again)) << again;
    }
    for (const char* final_ : {"not your turn", "game is over", "try again?", ""}) {
        EXPECT_FALSE(is_try_again(final_)) << final_;
    }
}

TEST(Messages, TheDesignsExamplesDecode) {
    EXPECT_TRUE(decode_propose_request(R"({"v":1,"seat":"black","secret":")" + SECRET +
                                       R"(","n":7,"press":"b2"})"));
    const auto live = decode_live(R"({"v":1,"n":7,"seat":"black","press":"b2"})");
    ASSERT_TRUE(live) << live.error;
    // b2: column b, row 2
    EXPECT_EQ(std::get<PressRecord>(*live.value),
              (PressRecord{7, Seat::black, engine::cell_press(5)}));
    const auto joined = decode_live(R"({"v":1,"joined":"white"})");
    ASSERT_TRUE(joined) << joined.error;
    EXPECT_EQ(std::get<Joined>(*joined.value).seat, Seat::white);
    const auto history = decode_history_reply(
        R"({"ok":true,"presses":[{"n":1,"seat":"black","press":"b2"}],"more":false,)"
        R"("seats":["black","white"],"over":false})");
    ASSERT_TRUE(history) << history.error;
    EXPECT_EQ(history.value->presses.size(), 1u);
    EXPECT_EQ(history.value->seats.size(), 2u);
}

TEST(Messages, RepliesAndRecordsRoundTrip) {
    const std::string id = game_id("KFR7M2QX9TJD");
    const auto seat = decode_seat_reply(encode(SeatReply{id, Seat::white}));
    ASSERT_TRUE(seat) << seat.error;
    EXPECT_EQ(seat.value->game, id);
    EXPECT_EQ(seat.value->seat, Seat::white);

    const auto propose = decode_propose_reply(encode(ProposeReply{9}));
    ASSERT_TRUE(propose) << propose.error;
    EXPECT_EQ(propose.value->n, 9u);

    HistoryReply h;
    for (std::uint64_t n = 1; n <= HISTORY_PAGE; ++n) {
        h.presses.push_back({n, n % 2 ? Seat::black : Seat::white, Press::elsewhere});
    }
    h.more = true;
    h.seats = {Seat::black};
    const std::string page = encode(h);
    EXPECT_LE(page.size(), MAX_MESSAGE_BYTES);  // a full page of the longest press names fits
    const auto back = decode_history_reply(page);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->presses, h.presses);
    EXPECT_TRUE(back.value->more);
    EXPECT_FALSE(back.value->over);

    const std::string next = rematch_id(id);
    const auto agreed = decode_propose_reply(encode(ProposeReply{14, next}));
    ASSERT_TRUE(agreed) << agreed.error;
    EXPECT_EQ(agreed.value->next, next);

    // A page of acts among the presses, and the rematch that followed.
    HistoryReply acts;
    acts.presses = {{1, Seat::black, Press::end_turn},
                    act_record(2, Seat::white, Act::offer),
                    act_record(3, Seat::black, Act::accept),
                    act_record(4, Seat::white, Act::rematch),
                    act_record(5, Seat::black, Act::rematch, next)};
    acts.over = true;
    acts.next = next;
    const auto acts_back = decode_history_reply(encode(acts));
    ASSERT_TRUE(acts_back) << acts_back.error;
    EXPECT_EQ(acts_back.value->presses, acts.presses);
    EXPECT_EQ(acts_back.value->next, next);

    const auto act = decode_act_request(
        encode(ActRequest{Seat::white, SECRET, Act::decline}, "0123456789abcdef"));
    ASSERT_TRUE(act) << act.error;
    EXPECT_EQ(act.value->seat, Seat::white);
    EXPECT_EQ(act.value->act, Act::decline);
    EXPECT_EQ(act.token, "0123456789abcdef");
    const auto live_act = decode_live(encode_live(act_record(7, Seat::black, Act::resign)));
    ASSERT_TRUE(live_act) << live_act.error;
    EXPECT_EQ(std::get<PressRecord>(*live_act.value), act_record(7, Seat::black, Act::resign));

    const Record records[] = {
        SeatRecord{Seat::white, secret_key(SECRET)}, PressRecord{3, Seat::white, Press::neutral},
        act_record(4, Seat::black, Act::offer), act_record(9, Seat::black, Act::rematch, next),
        SeatsRecord{secret_key("w"), secret_key("b"), id}};
    for (const auto& r : records) {
        const auto decoded = decode_record(encode_record(r));
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.value, r);
    }
    const auto here = decode_here(encode(Here{Seat::white}));
    ASSERT_TRUE(here) << here.error;
    EXPECT_EQ(here.value->seat, Seat::white);
}

// What each message is on the wire, to the byte: the names in order, no blanks. Records written
// once are read back by every later build, and the referees, players and pages of a server need
// not be built alike.
TEST(Messages, EveryMessageHasOneText) {
    const std::string id = game_id("KFR7M2QX9TJD");
    const std::string key = secret_key(SECRET);
    const std::string token = "0123456789abcdef";
    HistoryReply page;
    page.presses = {{1, Seat::black, engine::cell_press(5)},
                    act_record(2, Seat::white, Act::rematch, rematch_id(id))};
    page.seats = {Seat::black, Seat::white};
    page.over = true;
    page.next = rematch_id(id);
    const std::pair<std::string, std::string> cases[] = {
        {encode(CreateRequest{"KFR7M2QX9TJD", Seat::white, SECRET}, token),
         R"({"code":"KFR7M2QX9TJD","seat":"white","secret":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","t":"0123456789abcdef","v":1})"},
        {encode(JoinRequest{"KFR7M2QX9TJD", SECRET}),
         R"({"code":"KFR7M2QX9TJD","secret":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","v":1})"},
        {encode(ProposeRequest{Seat::black, SECRET, 7, engine::cell_press(5)}, token),
         R"({"n":7,"press":"b2","seat":"black","secret":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","t":"0123456789abcdef","v":1})"},
        {encode(ActRequest{Seat::white, SECRET, Act::offer}),
         R"({"act":"offer","seat":"white","secret":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","v":1})"},
        {encode(HistoryRequest{101}, token), R"({"from":101,"t":"0123456789abcdef","v":1})"},
        {encode(SeatReply{id, Seat::white}),
         R"({"game":"62e8108490b0dfa8621829b777c12429","ok":true,"seat":"white"})"},
        {encode(ProposeReply{9}), R"({"n":9,"ok":true})"},
        {encode(ProposeReply{9, rematch_id(id)}),
         R"({"n":9,"next":"e45ac57ffd2c3861faf39bda4813d1f8","ok":true})"},
        {encode(page),
         R"({"more":false,"next":"e45ac57ffd2c3861faf39bda4813d1f8","ok":true,"over":true,"presses":[{"n":1,"press":"b2","seat":"black"},{"act":"rematch","n":2,"next":"e45ac57ffd2c3861faf39bda4813d1f8","seat":"white"}],"seats":["black","white"]})"},
        {encode(HistoryReply{}),
         R"({"more":false,"ok":true,"over":false,"presses":[],"seats":[]})"},
        {encode_record(SeatRecord{Seat::black, key}),
         R"({"key":"ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb","kind":"seat","seat":"black","v":1})"},
        {encode_record(SeatsRecord{key, key, id}),
         R"({"after":"62e8108490b0dfa8621829b777c12429","black":"ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb","kind":"seats","v":1,"white":"ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"})"},
        {encode_record(PressRecord{3, Seat::white, Press::neutral}),
         R"({"kind":"press","n":3,"press":"neutral","seat":"white","v":1})"},
        {encode_record(act_record(4, Seat::black, Act::resign)),
         R"({"act":"resign","kind":"act","n":4,"seat":"black","v":1})"},
        {encode_live(PressRecord{3, Seat::white, Press::end_turn}),
         R"({"n":3,"press":"end","seat":"white","v":1})"},
        {encode_live(act_record(5, Seat::black, Act::rematch, rematch_id(id))),
         R"({"act":"rematch","n":5,"next":"e45ac57ffd2c3861faf39bda4813d1f8","seat":"black","v":1})"},
        {encode_live(Joined{Seat::white}), R"({"joined":"white","v":1})"},
        {encode(Here{Seat::black}), R"({"seat":"black","v":1})"},
        {encode_refusal("press 7 is already in the record"),
         R"({"ok":false,"reason":"press 7 is already in the record"})"},
        {encode_refusal("a \"quoted\" back\\slash, a tab\t, a bell\a and \xc3\xa9"),
         "{\"ok\":false,\"reason\":\"a \\\"quoted\\\" back\\\\slash, a tab\\t, a bell\\u0007 and "
         "\xc3\xa9\"}"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
}

TEST(Messages, RefusalsComeBackAsSuch) {
    const auto r = decode_propose_reply(encode_refusal(already_recorded_reason(7)));
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.error, "press 7 is already in the record");
    EXPECT_TRUE(is_already_recorded(r.error));
    EXPECT_FALSE(is_already_recorded(out_of_order_reason(8)));
    EXPECT_FALSE(is_already_recorded("press x is already in the record"));
    const auto s = decode_seat_reply(encode_refusal("no such game"));
    EXPECT_TRUE(s.refused);
    EXPECT_EQ(s.error, "no such game");
}

TEST(Messages, SecretsAreNeverEchoed) {
    const std::string create = encode(CreateRequest{"KFR7M2QX9TJD", Seat::black, SECRET});
    EXPECT_NE(create.find(SECRET), std::string::npos);
    for (const std::string& reply :
         {encode(SeatReply{game_id("KFR7M2QX9TJD"), Seat::black}), encode(ProposeReply{1}),
          encode_record(SeatRecord{Seat::black, secret_key(SECRET)})}) {
        EXPECT_EQ(reply.find(SECRET), std::string::npos) << reply;
    }
    // A refused request's reason does not repeat it either.
    const auto bad = decode_propose_request(R"({"v":1,"seat":"black","secret":")" + SECRET +
                                            R"(","n":0,"press":"b2"})");
    EXPECT_EQ(bad.error.find(SECRET), std::string::npos);
}

TEST(Messages, HostileRequestsAreRefusedWithAReason) {
    const std::string s = SECRET;
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "not understood: not JSON"},
        {"{", "not understood: not JSON"},
        {"\xff\xfe", "not understood: not JSON"},
        {"[1,2]", "not understood: not a JSON object"},
        {R"({"seat":"black"})", "not understood: no version"},
        {R"({"v":"1"})", "not understood: no version"},
        {R"({"v":2,"seat":"black"})", "not understood: version 2"},
        {R"({"v":1,"secret":")" + s + R"(","n":1,"press":"b2"})", "not understood: no seat"},
        {R"({"v":1,"seat":"red","secret":")" + s + R"(","n":1,"press":"b2"})",
         "not understood: seat is not black or white"},
        {R"({"v":1,"seat":"black","n":1,"press":"b2"})", "not understood: no secret"},
        {R"({"v":1,"seat":"black","secret":"abc","n":1,"press":"b2"})",
         "not understood: secret is not 64 lower-case hex digits"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":0,"press":"b2"})",
         "not understood: n is out of range"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":-3,"press":"b2"})",
         "not understood: n is out of range"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1.5,"press":"b2"})",
         "not understood: n is not a whole number"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":9007199254740992,"press":"b2"})",
         "not understood: n is out of range"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1e400,"press":"b2"})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"z9"})", "unknown press"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":7})",
         "not understood: press is not a string"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2","pad":")" +
             std::string(1000, 'x') + "\"}",
         "message too large"},
        {std::string(2000, '['), "message too large"},
        {std::string(500, '[') + std::string(500, ']'), "not understood: not a JSON object"},
        // Not JSON by its own rules: text that is not UTF-8, raw or once its escapes are read (a
        // surrogate alone, an overlong form, past U+10FFFF), a number past a double, text after
        // the object.
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"\udc00"})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"\ud800"})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2","x":"\ud800\u0041"})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + "\",\"n\":1,\"press\":\"\xc0\xaf\"}",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + "\",\"n\":1,\"press\":\"\xed\xa0\x80\"}",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s +
             "\",\"n\":1,\"press\":\"b2\",\"x\":\"\xf4\x90\x80\x80\"}",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":9e308,"press":"b2"})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2"} x)",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2"}{})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2",})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":01,"press":"b2"})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2"/**/})",
         "not understood: not JSON"},
        {R"({"v":1,"seat":"black","secret":")" + s + "\",\"n\":1,\"press\":\"b\t2\"}",
         "not understood: not JSON"},
        // Whole numbers out of range, however written.
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":-0,"press":"b2"})",
         "not understood: n is out of range"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":18446744073709551615,"press":"b2"})",
         "not understood: n is out of range"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":-9223372036854775808,"press":"b2"})",
         "not understood: n is out of range"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":18446744073709551616,"press":"b2"})",
         "not understood: n is not a whole number"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1.0,"press":"b2"})",
         "not understood: n is not a whole number"},
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1e2,"press":"b2"})",
         "not understood: n is not a whole number"},
        {R"({"v":1.0,"seat":"black"})", "not understood: no version"},
        {R"({"v":-1,"seat":"black"})", "not understood: version -1"},
        // A name given twice is read as its last value, as JavaScript reads it.
        {R"({"v":1,"seat":"black","secret":")" + s + R"(","n":1,"press":"b2","seat":"red"})",
         "not understood: seat is not black or white"},
        {R"({"v":1,"v":2,"seat":"black"})", "not understood: version 2"},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_propose_request(c.text);
        EXPECT_FALSE(decoded) << c.text;
        EXPECT_FALSE(decoded.refused);
        EXPECT_EQ(decoded.error, c.reason) << c.text.substr(0, 80);
    }
    // Unknown fields are left for later versions.
    EXPECT_TRUE(decode_propose_request(R"({"v":1,"seat":"black","secret":")" + s +
                                       R"(","n":1,"press":"b2","later":[1]})"));
    // The code in a request is the canonical form only.
    EXPECT_EQ(decode_join_request(R"({"v":1,"code":"kfr7-m2qx-9tjd","secret":")" + s + "\"}").error,
              "not understood: code is not 12 code symbols");
}

TEST(Messages, HostileRepliesAreRefused) {
    EXPECT_FALSE(decode_seat_reply(R"({"ok":true,"game":"../../x","seat":"black"})"));
    EXPECT_FALSE(decode_seat_reply(R"({"ok":false})"));
    EXPECT_FALSE(decode_history_reply(
        R"({"ok":true,"presses":[{"n":1,"seat":"black","press":"q"}],"more":false,"seats":[],"over":false})"));
    EXPECT_FALSE(
        decode_history_reply(R"({"ok":true,"presses":[7],"more":false,"seats":[],"over":false})"));
    EXPECT_FALSE(decode_history_reply(
        R"({"ok":true,"presses":[],"more":false,"seats":["red"],"over":false})"));
    EXPECT_FALSE(decode_history_reply(std::string(MAX_MESSAGE_BYTES + 1, ' ')));
    EXPECT_FALSE(decode_live(R"({"v":1,"joined":"red"})"));
    EXPECT_FALSE(decode_live(R"({"v":1,"n":1,"seat":"black"})"));
    EXPECT_FALSE(decode_record(R"({"v":1,"kind":"seat","seat":"black","key":"00"})"));
    EXPECT_FALSE(decode_record(R"({"v":1,"kind":"other"})"));
    // Acts: a known act only, a rematch's game only on a rematch, an act only as an act.
    const std::string id = game_id("KFR7M2QX9TJD");
    EXPECT_EQ(decode_live(R"({"v":1,"n":2,"seat":"black","act":"surrender"})").error,
              "unknown act");
    EXPECT_EQ(
        decode_live(R"({"v":1,"n":2,"seat":"black","act":"offer","next":")" + id + "\"}").error,
        "not understood: next is only for a rematch");
    EXPECT_EQ(decode_live(R"({"v":1,"n":2,"seat":"black","act":"rematch","next":"x"})").error,
              "not understood: next is not a game id");
    EXPECT_EQ(decode_record(R"({"v":1,"kind":"press","n":2,"seat":"black","act":"offer"})").error,
              "not understood: kind");
    EXPECT_EQ(decode_record(R"({"v":1,"kind":"act","n":2,"seat":"black","press":"a1"})").error,
              "not understood: kind");
    EXPECT_EQ(
        decode_record(R"({"v":1,"kind":"seats","black":"00","white":"00","after":")" + id + "\"}")
            .error,
        "not understood: black is not 64 lower-case hex digits");
    EXPECT_EQ(
        decode_act_request(R"({"v":1,"seat":"black","secret":")" + SECRET + R"(","act":"concede"})")
            .error,
        "unknown act");
    EXPECT_EQ(decode_act_request(R"({"v":1,"seat":"black","act":"resign"})").error,
              "not understood: no secret");
    // A refusal's reason is shown as printable text only.
    const auto r = decode_propose_reply("{\"ok\":false,\"reason\":\"bad\\u0007\\n\"}");
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(r.error, "bad??");
}

}  // namespace
}  // namespace quillane::online
