// The referee's judgement without a server: every refusal, whole games against the engine, retried
// proposals, and two referees' caches racing over one record kept in memory; and its rate limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "referee/judge.hpp"

namespace quillane::referee {
namespace {

using engine::Press;
using online::Seat;

// One stream in memory: messages in order, each with its game, numbered from 1.
class MemoryStore : public Store {
public:
    std::vector<std::pair<std::string, std::string>> messages;
    bool broken = false;
    int conflicts = 0;  // appends to refuse as if another referee had appended first
    // The latest messages a copy other than the leader's has not received yet, as a cluster's
    // lagging server would answer.
    std::size_t lag = 0;
    int leader_reads = 0;
    int lost = 0;  // appends refused for expecting an old last sequence

    bool refresh(const std::string& id, Game& game, Copy copy) override {
        if (broken) {
            return false;
        }
        leader_reads += copy == Copy::leader;
        const std::size_t end = copy == Copy::leader
                                    ? messages.size()
                                    : messages.size() - std::min(lag, messages.size());
        for (std::size_t i = game.last_seq(); i < end; ++i) {
            if (messages[i].first == id) {
                EXPECT_EQ(game.add(messages[i].second, i + 1), "");
            }
        }
        return true;
    }
    std::optional<std::uint64_t> append(const std::string& id, std::uint64_t expected,
                                        const online::Record& record) override {
        if (broken) {
            return std::nullopt;
        }
        if (last(id) != expected || conflicts > 0) {
            conflicts -= conflicts > 0;
            lost += 1;
            return 0;
        }
        messages.emplace_back(id, online::encode_record(record));
        return messages.size();
    }
    std::uint64_t last(const std::string& id) const {
        for (std::size_t i = messages.size(); i > 0; --i) {
            if (messages[i - 1].first == id) {
                return i;
            }
        }
        return 0;
    }
    // Removes a game's whole record, as a referee does with a game untouched for long: its
    // messages' sequence numbers are not used again.
    void purge(const std::string& id) {
        for (auto& m : messages) {
            if (m.first == id) {
                m.first.clear();
            }
        }
    }
    std::size_t count(const std::string& id) const {
        std::size_t n = 0;
        for (const auto& m : messages) {
            n += m.first == id;
        }
        return n;
    }
};

// A referee with its own cache of every game, over a shared store.
struct CachingReferee {
    Store& store;
    std::map<std::string, Game> cache;

    Outcome send(const std::string& subject, const std::string& data) {
        auto read = read_request(subject, data);
        if (auto* reason = std::get_if<std::string>(&read)) {
            return {online::encode_refusal(*reason), *reason, std::nullopt, false};
        }
        const auto& request = std::get<Request>(read);
        return decide(store, cache[request.game], request);
    }
};

const std::string CODE = "KFR7M2QX9TJD";
const std::string GAME = online::game_id(CODE);
const std::string BLACK = online::sha256_hex("black's secret");
const std::string WHITE = online::sha256_hex("white's secret");
const std::string OTHER = online::sha256_hex("someone else");

std::string create(const std::string& code, Seat seat, const std::string& secret) {
    return online::encode(online::CreateRequest{code, seat, secret});
}
std::string join(const std::string& code, const std::string& secret) {
    return online::encode(online::JoinRequest{code, secret});
}
std::string propose(Seat seat, const std::string& secret, std::uint64_t n, Press press) {
    return online::encode(online::ProposeRequest{seat, secret, n, press});
}
std::string propose(Seat seat, const std::string& secret, std::uint64_t n, const char* press) {
    return propose(seat, secret, n, *online::parse_press(press));
}
std::string act(Seat seat, const std::string& secret, const char* name) {
    return online::encode(online::ActRequest{seat, secret, *online::parse_act(name)});
}

// Black takes the top row while White plays below it: Black wins at press 13.
const std::vector<const char*> SHORT_GAME = {"a1",  "end", "a2",  "end", "b1",  "end", "b2",
                                             "end", "c1",  "end", "c2",  "end", "d1"};

class Judging : public ::testing::Test {
protected:
    MemoryStore store;
    CachingReferee referee{store, {}};

    void SetUp() override {
        ASSERT_EQ(referee.send("quillane.create", create(CODE, Seat::black, BLACK)).refusal, "");
        ASSERT_EQ(referee.send("quillane.join", join(CODE, WHITE)).refusal, "");
    }
    // Plays presses from the start, each by the seat to move; stops at the first refusal.
    void play(const std::vector<const char*>& presses, const std::string& game = GAME) {
        Seat seat = Seat::black;
        for (std::size_t i = 0; i < presses.size(); ++i) {
            const auto out =
                referee.send(online::propose_subject(game),
                             propose(seat, seat == Seat::black ? BLACK : WHITE, i + 1, presses[i]));
            ASSERT_EQ(out.refusal, "") << "press " << i + 1;
            if (std::string_view(presses[i]) == "end") {
                seat = online::other(seat);
            }
        }
    }
};

TEST_F(Judging, EveryRefusalHasItsReasonAndChangesNothing) {
    play({"a1", "end"});  // White to move, press 3 next
    struct Case {
        const char* what;
        std::string subject;
        std::string data;
        std::string reason;
    };
    const std::string propose_here = online::propose_subject(GAME);
    const std::string unknown = online::game_id("000000000000");
    std::string nearly_black = BLACK;
    nearly_black.back() = nearly_black.back() == '0' ? '1' : '0';
    const std::vector<Case> cases = {
        {"forged secret", propose_here, propose(Seat::white, BLACK, 3, "b2"), "wrong seat secret"},
        {"forged secret", propose_here, propose(Seat::white, OTHER, 3, "b2"), "wrong seat secret"},
        // Black's seat has been opened by its secret already: no other opens it.
        {"forged secret", propose_here, propose(Seat::black, WHITE, 3, "b2"), "wrong seat secret"},
        {"forged secret", propose_here, propose(Seat::black, nearly_black, 3, "b2"),
         "wrong seat secret"},
        {"missing secret", propose_here, R"({"v":1,"seat":"white","n":3,"press":"b2"})",
         "not understood: no secret"},
        {"out of turn", propose_here, propose(Seat::black, BLACK, 3, "b2"), "not your turn"},
        {"ahead", propose_here, propose(Seat::white, WHITE, 4, "b2"),
         "press out of order: expected 3"},
        {"an old number", propose_here, propose(Seat::white, WHITE, 1, "b2"),
         "press 1 is already in the record"},
        {"unknown game", online::propose_subject(unknown), propose(Seat::black, BLACK, 1, "a1"),
         "no such game"},
        {"unknown game", online::history_subject(unknown), R"({"v":1,"from":1})", "no such game"},
        {"unknown game", "quillane.join", join("000000000000", OTHER), "no such game"},
        {"seat taken", "quillane.join", join(CODE, OTHER), "seat already taken"},
        {"game exists", "quillane.create", create(CODE, Seat::white, OTHER), "game already exists"},
        {"malformed", propose_here, "{\"v\":1,", "not understood: not JSON"},
        {"malformed", propose_here, "\x01\x02\x03", "not understood: not JSON"},
        {"oversized", propose_here, std::string(online::MAX_REQUEST_BYTES + 1, ' '),
         "message too large"},
        {"unknown press", propose_here,
         R"({"v":1,"seat":"white","secret":")" + WHITE + R"(","n":3,"press":"e9"})",
         "unknown press"},
        {"wrong subject", "quillane.propose.nothex", propose(Seat::white, WHITE, 3, "b2"),
         "not understood: subject"},
        {"wrong subject", "quillane.record." + GAME, propose(Seat::white, WHITE, 3, "b2"),
         "not understood: subject"},
    };
    for (const auto& c : cases) {
        const std::size_t before = store.messages.size();
        const auto out = referee.send(c.subject, c.data);
        EXPECT_EQ(out.refusal, c.reason) << c.what;
        EXPECT_FALSE(out.live) << c.what;
        EXPECT_EQ(store.messages.size(), before) << c.what;
        const auto reply = online::decode_propose_reply(out.reply);
        EXPECT_TRUE(reply.refused) << c.what;
        EXPECT_EQ(reply.error, c.reason) << c.what;
        for (const auto& secret : {BLACK, WHITE, OTHER}) {
            EXPECT_EQ(out.reply.find(secret), std::string::npos) << c.what;
        }
    }
    // And the game carries on where it was.
    EXPECT_EQ(referee.send(propose_here, propose(Seat::white, WHITE, 3, "b2")).refusal, "");
}

TEST_F(Judging, AFinishedGameTakesNothingMore) {
    play(SHORT_GAME);
    const std::size_t before = store.messages.size();
    const std::string subject = online::propose_subject(GAME);
    EXPECT_EQ(referee.send(subject, propose(Seat::white, WHITE, 14, "end")).refusal,
              "game is over");
    EXPECT_EQ(referee.send(subject, propose(Seat::black, BLACK, 14, "a3")).refusal, "game is over");
    EXPECT_EQ(referee.send("quillane.join", join(CODE, OTHER)).refusal, "game is over");
    EXPECT_EQ(referee.send("quillane.create", create(CODE, Seat::black, OTHER)).refusal,
              "game already exists");
    // The players themselves get their seats back, to see how it ended (and ask for a rematch).
    EXPECT_EQ(referee.send("quillane.join", join(CODE, WHITE)).refusal, "");
    EXPECT_EQ(referee.send("quillane.create", create(CODE, Seat::black, BLACK)).refusal, "");
    EXPECT_EQ(store.messages.size(), before);
    // The last press sent again is still answered as the same proposal.
    EXPECT_EQ(referee.send(subject, propose(Seat::black, BLACK, 13, "d1")).refusal, "");
    const auto history = online::decode_history_reply(
        referee.send(online::history_subject(GAME), R"({"v":1,"from":1})").reply);
    ASSERT_TRUE(history) << history.error;
    EXPECT_TRUE(history.value->over);
    EXPECT_EQ(history.value->presses.size(), SHORT_GAME.size());
}

TEST_F(Judging, SeatsComeBackToTheirOwnSecrets) {
    const std::size_t before = store.messages.size();
    for (const auto& [subject, data, seat] :
         {std::tuple{"quillane.join", join(CODE, BLACK), Seat::black},
          std::tuple{"quillane.join", join(CODE, WHITE), Seat::white},
          std::tuple{"quillane.create", create(CODE, Seat::black, BLACK), Seat::black}}) {
        const auto reply = online::decode_seat_reply(referee.send(subject, data).reply);
        ASSERT_TRUE(reply) << reply.error;
        EXPECT_EQ(reply.value->seat, seat);
        EXPECT_EQ(reply.value->game, GAME);
    }
    EXPECT_EQ(store.messages.size(), before);
    // The host may take White; the guest then gets Black.
    const std::string code = "ZZZZZZZZZZZZ";
    referee.send("quillane.create", create(code, Seat::white, BLACK));
    const auto guest =
        online::decode_seat_reply(referee.send("quillane.join", join(code, WHITE)).reply);
    ASSERT_TRUE(guest) << guest.error;
    EXPECT_EQ(guest.value->seat, Seat::black);
}

// Random presses by whoever is to move, through the referee and through the engine alone: after
// every press the referee's copy and a copy read back from the record are the local game.
TEST_F(Judging, WholeGamesMatchTheEngine) {
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        const std::string code = online::new_code();
        const std::string id = online::game_id(code);
        ASSERT_EQ(referee.send("quillane.create", create(code, Seat::black, BLACK)).refusal, "");
        ASSERT_EQ(referee.send("quillane.join", join(code, WHITE)).refusal, "");
        engine::Game local;
        std::uint64_t n = 0;
        while (local.winner == engine::Stone::none && n < 3000) {
            // End turn now and then, so that games go back and forth.
            const int pick = static_cast<int>(random() % 24);
            const Press press = pick >= 21 ? Press::end_turn : static_cast<Press>(pick);
            const Seat seat = local.mover == engine::Stone::black ? Seat::black : Seat::white;
            const auto out =
                referee.send(online::propose_subject(id),
                             propose(seat, seat == Seat::black ? BLACK : WHITE, ++n, press));
            ASSERT_EQ(out.refusal, "") << "press " << n;
            ASSERT_TRUE(out.live);
            EXPECT_EQ(std::get<online::PressRecord>(*out.live),
                      (online::PressRecord{n, seat, press}));
            local.press(press);
            ASSERT_EQ(referee.cache[id].board(), local) << "press " << n;
        }
        ASSERT_NE(local.winner, engine::Stone::none) << "no winner in round " << round;
        Game reread;
        ASSERT_TRUE(store.refresh(id, reread, Copy::leader));
        EXPECT_EQ(reread.board(), local);
        EXPECT_TRUE(reread.over());
    }
}

TEST_F(Judging, ARetriedProposalIsNotDoubled) {
    const std::string subject = online::propose_subject(GAME);
    const auto first = referee.send(subject, propose(Seat::black, BLACK, 1, "a1"));
    const auto again = referee.send(subject, propose(Seat::black, BLACK, 1, "a1"));
    EXPECT_EQ(first.refusal, "");
    EXPECT_EQ(again.refusal, "");
    EXPECT_EQ(again.reply, first.reply);
    // Recorded once: the referee counts only the first as accepted.
    EXPECT_TRUE(first.appended);
    EXPECT_FALSE(again.appended);
    // Announced again for a player who missed it; players drop what they already have by n.
    ASSERT_TRUE(again.live);
    EXPECT_EQ(std::get<online::PressRecord>(*again.live).n, 1u);
    EXPECT_EQ(store.count(GAME), 3u);  // two seats and one press
    EXPECT_EQ(referee.cache[GAME].presses().size(), 1u);
    EXPECT_EQ(referee.cache[GAME].board().piles[0].size(), 1u);
}

TEST_F(Judging, RacingReferees) {
    CachingReferee other{store, {}};
    const std::string subject = online::propose_subject(GAME);
    // Both have the game as it is, then each gets a different press for number 1.
    ASSERT_EQ(other.send(online::history_subject(GAME), R"({"v":1,"from":1})").refusal, "");
    EXPECT_EQ(referee.send(subject, propose(Seat::black, BLACK, 1, "a1")).refusal, "");
    EXPECT_EQ(other.send(subject, propose(Seat::black, BLACK, 1, "b1")).refusal,
              "press 1 is already in the record");
    // The loser read the winner's press, so it answers a retry of it and judges what follows.
    EXPECT_EQ(other.send(subject, propose(Seat::black, BLACK, 1, "a1")).refusal, "");
    EXPECT_EQ(other.send(subject, propose(Seat::black, BLACK, 2, "end")).refusal, "");
    // The first referee's copy is now behind: its refusal would be stale, so it reads on.
    EXPECT_EQ(referee.send(subject, propose(Seat::white, WHITE, 3, "d4")).refusal, "");
    // And an accept on a stale copy is caught by the expected sequence.
    EXPECT_EQ(other.send(subject, propose(Seat::white, WHITE, 4, "d3")).refusal, "");
    EXPECT_EQ(store.count(GAME), 2u + 4u);
    Game reread;
    ASSERT_TRUE(store.refresh(GAME, reread, Copy::leader));
    EXPECT_EQ(reread.presses().size(), 4u);
    EXPECT_EQ(referee.send(subject, propose(Seat::white, WHITE, 5, "end")).refusal, "");
    EXPECT_EQ(other.cache[GAME].presses().size(), 4u);  // stale until it next needs the game
    EXPECT_EQ(referee.cache[GAME].presses().size(), 5u);
}

// A referee new to a game (another one's taken over, say) reads it from a copy that lags: what the
// copy lacks must not be refused, and what the leader's record allows is taken.
TEST_F(Judging, ALaggingCopyIsNotTakenForTheRecord) {
    play({"a1", "end"});
    const std::string subject = online::propose_subject(GAME);
    struct Case {
        const char* what;
        std::size_t lag;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"one press behind: would be out of order", 1, propose(Seat::white, WHITE, 3, "b2")},
        {"two presses behind", 2, propose(Seat::white, WHITE, 4, "end")},
        {"nothing yet: would be no such game", 100, propose(Seat::black, BLACK, 5, "c3")},
    };
    for (const auto& c : cases) {
        CachingReferee fresh{store, {}};
        store.lag = c.lag;
        const int leader_reads = store.leader_reads;
        const auto out = fresh.send(subject, c.request);
        EXPECT_EQ(out.refusal, "") << c.what;
        EXPECT_TRUE(out.appended) << c.what;
        EXPECT_EQ(store.leader_reads, leader_reads + 1) << c.what;
    }
    store.lag = 0;
    Game reread;
    ASSERT_TRUE(store.refresh(GAME, reread, Copy::leader));
    EXPECT_EQ(reread.presses().size(), 5u);
    // A refusal the record itself gives is still given, after the leader is asked.
    CachingReferee fresh{store, {}};
    store.lag = 1;
    EXPECT_EQ(fresh.send(subject, propose(Seat::black, BLACK, 8, "a1")).refusal,
              "press out of order: expected 6");
}

// New games come to any referee, their presses to the one judging the game: a game created here
// and joined through another is read on before its first press, which is then not lost.
TEST_F(Judging, AGameJoinedThroughAnotherRefereeIsReadBeforeItsFirstPress) {
    CachingReferee other{store, {}};
    const std::string code = "ABCDEFGHJKMN";
    const std::string game = online::game_id(code);
    ASSERT_EQ(referee.send("quillane.create", create(code, Seat::black, BLACK)).refusal, "");
    ASSERT_EQ(other.send("quillane.join", join(code, WHITE)).refusal, "");
    const int lost = store.lost;
    EXPECT_EQ(
        referee.send(online::propose_subject(game), propose(Seat::black, BLACK, 1, "a1")).refusal,
        "");
    EXPECT_EQ(store.lost, lost);
    EXPECT_EQ(store.count(game), 3u);
}

TEST_F(Judging, TwoGamesCreatedWithOneCodeAtOnce) {
    CachingReferee other{store, {}};
    const std::string code = "ABCDEFGHJKMN";
    EXPECT_EQ(referee.send("quillane.create", create(code, Seat::black, BLACK)).refusal, "");
    EXPECT_EQ(other.send("quillane.create", create(code, Seat::black, OTHER)).refusal,
              "game already exists");
    // Both guests racing for the one free seat: one gets it.
    EXPECT_EQ(other.send("quillane.join", join(code, WHITE)).refusal, "");
    EXPECT_EQ(referee.send("quillane.join", join(code, OTHER)).refusal, "seat already taken");
    EXPECT_EQ(store.count(online::game_id(code)), 2u);
}

TEST_F(Judging, AStoreThatFailsChangesNothing) {
    play({"a1"});
    store.broken = true;
    const auto out =
        referee.send(online::propose_subject(GAME), propose(Seat::black, BLACK, 2, "end"));
    EXPECT_EQ(out.refusal, "the record cannot be written now, try again");
    EXPECT_FALSE(out.live);
    EXPECT_EQ(referee.cache[GAME].presses().size(), 1u);
    EXPECT_NE(referee.send(online::history_subject(GAME), R"({"v":1,"from":1})").refusal, "");
    store.broken = false;
    EXPECT_EQ(
        referee.send(online::propose_subject(GAME), propose(Seat::black, BLACK, 2, "end")).refusal,
        "");
}

TEST_F(Judging, OneRetryAfterALostRace) {
    const std::string subject = online::propose_subject(GAME);
    store.conflicts = 1;
    EXPECT_EQ(referee.send(subject, propose(Seat::black, BLACK, 1, "a1")).refusal, "");
    store.conflicts = 2;
    const auto out = referee.send(subject, propose(Seat::black, BLACK, 2, "b1"));
    EXPECT_EQ(out.refusal, "busy, try again");
    EXPECT_FALSE(out.live);
    EXPECT_EQ(store.count(GAME), 3u);
    EXPECT_EQ(referee.cache[GAME].presses().size(), 1u);
}

// Judged in two halves, as a referee that does not wait for its appends does: an append answered
// after the cached game was let go (the cache full, say) is not added to whatever the cache holds
// by then, and the game is read again from the record.
TEST_F(Judging, AnAppendAnsweredAfterTheCacheWasLetGo) {
    play({"a1"});
    const auto read =
        read_request(online::propose_subject(GAME), propose(Seat::black, BLACK, 2, "end"));
    const auto& request = std::get<Request>(read);
    Game& cached = referee.cache[GAME];
    Step step = begin(store, cached, request);
    ASSERT_FALSE(step.done);
    EXPECT_EQ(step.expected, cached.last_seq());
    const auto seq = store.append(GAME, step.expected, *step.verdict.append);
    ASSERT_TRUE(seq && *seq != 0);

    cached = Game{};
    ASSERT_TRUE(store.refresh(GAME, cached, Copy::leader));  // already has the new press
    step = after_append(store, cached, request, std::move(step), seq);
    ASSERT_TRUE(step.done);
    EXPECT_EQ(step.done->refusal, "");
    EXPECT_TRUE(step.done->appended);
    EXPECT_FALSE(cached.exists());  // not the press added twice: read again next time

    EXPECT_EQ(
        referee.send(online::propose_subject(GAME), propose(Seat::white, WHITE, 3, "b2")).refusal,
        "");
    EXPECT_EQ(referee.cache[GAME].presses().size(), 3u);
    EXPECT_EQ(store.count(GAME), 5u);
}

// A game removed from the record while another referee still holds a copy of it: the copy's
// append fails, and the record read again from the start says there is no such game, rather
// than "busy" for ever; the code can start a game afresh.
TEST_F(Judging, AGameRemovedBehindACachedCopyIsReadAgain) {
    play({"a1", "end"});
    store.purge(GAME);
    const std::string subject = online::propose_subject(GAME);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto out = referee.send(subject, propose(Seat::white, WHITE, 3, "b2"));
        EXPECT_EQ(out.refusal, "no such game") << "attempt " << attempt;
        EXPECT_FALSE(out.appended);
    }
    EXPECT_FALSE(referee.cache[GAME].exists());
    EXPECT_EQ(referee.send("quillane.create", create(CODE, Seat::white, OTHER)).refusal, "");
    EXPECT_EQ(store.count(GAME), 1u);
}

TEST_F(Judging, HistoryComesInPages) {
    std::vector<const char*> presses(250, "end");
    play(presses);
    struct Case {
        std::uint64_t from;
        std::size_t count;
        std::uint64_t first_n;
        bool more;
    };
    for (const auto& c :
         {Case{1, 100, 1, true}, Case{101, 100, 101, true}, Case{201, 50, 201, false},
          Case{250, 1, 250, false}, Case{251, 0, 0, false}, Case{9999, 0, 0, false}}) {
        const auto h = online::decode_history_reply(
            referee
                .send(online::history_subject(GAME), online::encode(online::HistoryRequest{c.from}))
                .reply);
        ASSERT_TRUE(h) << h.error;
        EXPECT_EQ(h.value->presses.size(), c.count) << c.from;
        EXPECT_EQ(h.value->more, c.more) << c.from;
        if (c.count > 0) {
            EXPECT_EQ(h.value->presses.front().n, c.first_n);
        }
        EXPECT_EQ(h.value->seats, (std::vector<Seat>{Seat::black, Seat::white}));
    }
}

TEST_F(Judging, AGameHasALongestRecord) {
    constexpr std::uint64_t longest = 30;
    play(std::vector<const char*>(longest, "end"));
    const auto request = std::get<Request>(read_request(
        online::propose_subject(GAME), propose(Seat::black, BLACK, longest + 1, "end")));
    EXPECT_EQ(decide(store, referee.cache[GAME], request, longest).refusal, "game is too long");
    EXPECT_EQ(store.count(GAME), 2 + longest);
    EXPECT_EQ(decide(store, referee.cache[GAME], request, longest + 1).refusal, "");
}

// Acts as the referee judges them: only a seat, only where the rules allow, each refused with its
// reason and changing nothing; accepted ones numbered with the presses and announced.
TEST_F(Judging, ActsAreJudgedLikePresses) {
    play({"a1", "end"});  // White to move, entry 3 next
    const std::string here = online::act_subject(GAME);
    struct Case {
        const char* what;
        std::string subject;
        std::string data;
        std::string reason;  // empty: accepted as entry `n`
        std::uint64_t n;
    };
    const std::vector<Case> cases = {
        {"a watcher, who has no secret", here, act(Seat::black, OTHER, "resign"),
         "wrong seat secret", 0},
        {"the other seat's secret", here, act(Seat::white, BLACK, "offer"), "wrong seat secret", 0},
        {"nothing to accept", here, act(Seat::white, WHITE, "accept"), "no draw is offered to you",
         0},
        {"no rematch in play", here, act(Seat::white, WHITE, "rematch"), "game is not over", 0},
        {"an unknown game", online::act_subject(online::game_id("000000000000")),
         act(Seat::black, BLACK, "resign"), "no such game", 0},
        {"an unknown act", here,
         R"({"v":1,"seat":"black","secret":")" + BLACK + R"(","act":"concede"})", "unknown act", 0},
        {"Black offers a draw on White's turn", here, act(Seat::black, BLACK, "offer"), "", 3},
        {"and again", here, act(Seat::black, BLACK, "offer"), "", 3},  // sent again: the same
        {"White offers back", here, act(Seat::white, WHITE, "offer"),
         "a draw is offered to you: accept or decline it", 0},
        {"White declines", here, act(Seat::white, WHITE, "decline"), "", 4},
        {"Black offers again in White's turn", here, act(Seat::black, BLACK, "offer"),
         "one draw offer a turn: wait until your turn ends", 0},
        {"White presses on: numbered after the acts", online::propose_subject(GAME),
         propose(Seat::white, WHITE, 5, "b2"), "", 5},
        {"a press at an act's number is no retry", online::propose_subject(GAME),
         propose(Seat::black, BLACK, 3, "elsewhere"), "press 3 is already in the record", 0},
        {"White resigns", here, act(Seat::white, WHITE, "resign"), "", 6},
        {"Black cannot resign a game that is over", here, act(Seat::black, BLACK, "resign"),
         "game is over", 0},
        {"nor press in it", online::propose_subject(GAME), propose(Seat::black, BLACK, 7, "a1"),
         "game is over", 0},
        {"nor join it", "quillane.join", join(CODE, OTHER), "game is over", 0},
    };
    for (const auto& c : cases) {
        const std::size_t before = store.messages.size();
        const auto out = referee.send(c.subject, c.data);
        EXPECT_EQ(out.refusal, c.reason) << c.what;
        const auto reply = online::decode_propose_reply(out.reply);
        if (c.reason.empty()) {
            ASSERT_TRUE(reply) << c.what << ": " << reply.error;
            EXPECT_EQ(reply.value->n, c.n) << c.what;
            ASSERT_TRUE(out.live) << c.what;
            EXPECT_EQ(std::get<online::PressRecord>(*out.live).n, c.n) << c.what;
        } else {
            EXPECT_EQ(reply.error, c.reason) << c.what;
            EXPECT_FALSE(out.live) << c.what;
            EXPECT_EQ(store.messages.size(), before) << c.what;
        }
    }
    // The record holds the acts where they were made, and a copy read back agrees.
    Game reread;
    ASSERT_TRUE(store.refresh(GAME, reread, Copy::leader));
    ASSERT_EQ(reread.presses().size(), 6u);
    EXPECT_EQ(reread.presses()[2], online::act_record(3, Seat::black, online::Act::offer));
    EXPECT_EQ(reread.presses()[3], online::act_record(4, Seat::white, online::Act::decline));
    EXPECT_EQ(reread.presses()[5], online::act_record(6, Seat::white, online::Act::resign));
    EXPECT_TRUE(reread.over());
    EXPECT_EQ(reread.acts().ending(),
              (engine::Ending{engine::Ending::Kind::resigned, engine::Stone::black}));
    const auto h = online::decode_history_reply(
        referee.send(online::history_subject(GAME), R"({"v":1,"from":1})").reply);
    ASSERT_TRUE(h) << h.error;
    EXPECT_EQ(h.value->presses, reread.presses());
    EXPECT_TRUE(h.value->over);
    EXPECT_EQ(h.value->next, "");
}

TEST_F(Judging, ADrawAgreedEndsTheGame) {
    const std::string here = online::act_subject(GAME);
    EXPECT_EQ(referee.send(here, act(Seat::black, BLACK, "offer")).refusal, "");
    EXPECT_EQ(referee.send(here, act(Seat::white, WHITE, "accept")).refusal, "");
    EXPECT_TRUE(referee.cache[GAME].over());
    EXPECT_EQ(referee.cache[GAME].acts().ending().kind, engine::Ending::Kind::drawn);
    EXPECT_EQ(
        referee.send(online::propose_subject(GAME), propose(Seat::black, BLACK, 3, "a1")).refusal,
        "game is over");
    // The accept sent again after its reply was lost is answered the same.
    const auto again = referee.send(here, act(Seat::white, WHITE, "accept"));
    EXPECT_EQ(again.refusal, "");
    EXPECT_FALSE(again.appended);
    EXPECT_EQ(store.count(GAME), 4u);
}

// A rematch: asked by one seat, agreed by the other, and the new game made with both seats in it,
// the colours swapped. The old game's record names it, and either seat asking again gets it back,
// made again if it was lost.
TEST_F(Judging, ARematchMakesTheNextGameWithTheColoursSwapped) {
    play(SHORT_GAME);
    const std::string here = online::act_subject(GAME);
    const std::string next = online::rematch_id(GAME);
    const auto asked = referee.send(here, act(Seat::white, WHITE, "rematch"));
    EXPECT_EQ(asked.refusal, "");
    EXPECT_EQ(online::decode_propose_reply(asked.reply).value->next, "");
    EXPECT_EQ(store.count(next), 0u);
    const auto agreed = referee.send(here, act(Seat::black, BLACK, "rematch"));
    EXPECT_EQ(agreed.refusal, "");
    const auto reply = online::decode_propose_reply(agreed.reply);
    ASSERT_TRUE(reply) << reply.error;
    EXPECT_EQ(reply.value->n, SHORT_GAME.size() + 2);
    EXPECT_EQ(reply.value->next, next);
    ASSERT_TRUE(agreed.live);
    EXPECT_EQ(std::get<online::PressRecord>(*agreed.live).next, next);
    EXPECT_EQ(referee.cache[GAME].next(), next);
    ASSERT_EQ(store.count(next), 1u);

    // The new game: Black is the old White, and plays first; White is the old Black.
    const std::string there = online::propose_subject(next);
    EXPECT_EQ(referee.send(there, propose(Seat::black, BLACK, 1, "a1")).refusal,
              "wrong seat secret");
    EXPECT_EQ(referee.send(there, propose(Seat::black, WHITE, 1, "a1")).refusal, "");
    EXPECT_EQ(referee.send(there, propose(Seat::white, BLACK, 2, "a1")).refusal, "not your turn");
    // Nobody joins it by a code: both seats are taken, and no code names it.
    Game rematch;
    ASSERT_TRUE(store.refresh(next, rematch, Copy::leader));
    EXPECT_EQ(rematch.key(Seat::black), online::secret_key(WHITE));
    EXPECT_EQ(rematch.key(Seat::white), online::secret_key(BLACK));

    // Either seat asking again is answered with the game, which is made again if it was lost (a
    // referee stopped between the act and the game): here it is there already, and stays as it is.
    for (const auto& [seat, secret] :
         {std::pair{Seat::white, WHITE}, std::pair{Seat::black, BLACK}}) {
        const auto again = referee.send(here, act(seat, secret, "rematch"));
        EXPECT_EQ(again.refusal, "");
        EXPECT_EQ(online::decode_propose_reply(again.reply).value->next, next);
    }
    EXPECT_EQ(store.count(next), 2u);  // its seats and its first press
    store.purge(next);
    EXPECT_EQ(referee.send(here, act(Seat::white, WHITE, "rematch")).refusal, "");
    EXPECT_EQ(store.count(next), 1u);
    const auto h = online::decode_history_reply(
        referee.send(online::history_subject(GAME), R"({"v":1,"from":14})").reply);
    ASSERT_TRUE(h) << h.error;
    EXPECT_EQ(h.value->next, next);
    // A rematch may start a game: it is held to the allowance of new games.
    EXPECT_TRUE(
        std::get<Request>(read_request(here, act(Seat::white, WHITE, "rematch"))).makes_game());
    EXPECT_FALSE(
        std::get<Request>(read_request(here, act(Seat::white, WHITE, "resign"))).makes_game());
}

TEST(RecordReading, MessagesThatCannotFollowAreRefused) {
    const online::SeatRecord black{Seat::black, online::secret_key(BLACK)};
    const online::SeatRecord white{Seat::white, online::secret_key(WHITE)};
    struct Case {
        const char* what;
        std::vector<online::Record> before;
        online::Record next;
    };
    const std::vector<Case> cases = {
        {"a press first", {}, online::PressRecord{1, Seat::black, Press::end_turn}},
        {"a seat twice",
         {black, white},
         online::SeatRecord{Seat::white, online::secret_key(OTHER)}},
        {"a press out of order",
         {black, white},
         online::PressRecord{2, Seat::black, Press::end_turn}},
        {"a press out of turn",
         {black, white},
         online::PressRecord{1, Seat::white, Press::end_turn}},
        {"an act out of place",
         {black, white},
         online::act_record(1, Seat::white, online::Act::accept)},
        {"a rematch before the end",
         {black, white},
         online::act_record(1, Seat::white, online::Act::rematch)},
        {"a rematch agreed without its game",
         {black, white, online::act_record(1, Seat::white, online::Act::resign),
          online::act_record(2, Seat::white, online::Act::rematch)},
         online::act_record(3, Seat::black, online::Act::rematch)},
        {"a rematch's game named when only asked",
         {black, white, online::act_record(1, Seat::white, online::Act::resign)},
         online::act_record(2, Seat::white, online::Act::rematch, GAME)},
        {"both seats after a seat", {black}, online::SeatsRecord{BLACK, WHITE, GAME}},
    };
    for (const auto& c : cases) {
        Game game;
        std::uint64_t seq = 0;
        for (const auto& r : c.before) {
            ASSERT_EQ(game.add(r, ++seq), "") << c.what;
        }
        const Game copy = game;
        EXPECT_NE(game.add(c.next, ++seq), "") << c.what;
        EXPECT_EQ(game.last_seq(), copy.last_seq()) << c.what;
        EXPECT_EQ(game.presses(), copy.presses()) << c.what;
    }
    Game game;
    ASSERT_EQ(game.add(black, 5), "");
    EXPECT_NE(game.add(white, 5), "");  // a sequence that does not move on
    EXPECT_NE(game.add(std::string_view("{\"v\":1,\"kind\":\"seat\"}"), 6), "");
}

}  // namespace
}  // namespace quillane::referee
