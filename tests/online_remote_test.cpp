// The remote player on the fake platform: the record applied in order without duplicates, gaps and
// reconnections read again, the person's presses proposed one at a time on their own turn only,
// and the caption; the seat files, hostile ones included.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "game/computer.hpp"
#include "game_fixture.hpp"
#include "online/remote_player.hpp"
#include "online/seat_store.hpp"
#include "online/wire/wire.hpp"

namespace quillane::testing {
namespace {

using online::Arrival;
using online::RecordedPress;

// Records what the remote player asks of the network.
class FakeLink final : public online::Link {
public:
    std::vector<std::pair<long, engine::Press>> proposals;
    std::vector<engine::Act> acts;
    std::vector<long> history_asks;
    void propose(long n, engine::Press press) override { proposals.emplace_back(n, press); }
    void act(engine::Act act) override { acts.push_back(act); }
    void ask_history(long from) override { history_asks.push_back(from); }
};

Arrival live(long n, bool black, engine::Press press) {
    Arrival arrival;
    arrival.kind = Arrival::Kind::press;
    arrival.presses.push_back({n, black, press});
    return arrival;
}

// A page of the record as asked from `from`: by default, from its first press (or the first).
Arrival history(std::vector<RecordedPress> presses, bool more = false, long from = 0) {
    Arrival arrival;
    arrival.kind = Arrival::Kind::history;
    arrival.n = from != 0 ? from : presses.empty() ? 1 : presses.front().n;
    arrival.presses = std::move(presses);
    arrival.more = more;
    arrival.other_joined = true;
    return arrival;
}

Arrival of_kind(Arrival::Kind kind, long n = 0, std::string reason = "") {
    Arrival arrival;
    arrival.kind = kind;
    arrival.n = n;
    arrival.reason = std::move(reason);
    return arrival;
}

constexpr engine::Press A1 = engine::cell_press(0);
constexpr engine::Press B2 = engine::cell_press(5);
constexpr engine::Press C3 = engine::cell_press(10);
constexpr engine::Press END = engine::Press::end_turn;

class Remote : public NewGameTest {
protected:
    // What play() does with the remote player between two waits: every press that is due, through
    // the rules. Bounded: a remote player that never stops would fail here.
    int drain(online::RemotePlayer& remote) {
        int applied = 0;
        for (int i = 0; i < 1000; ++i) {
            const auto at = remote.press_due(board, centres);
            if (!at) {
                return applied;
            }
            handle_press(Event(EventKind::mouse_press, at), board, centres);
            ++applied;
        }
        ADD_FAILURE() << "the remote player never stopped pressing";
        return applied;
    }
    std::optional<std::string> top(int cell) { return board[cell / 4][cell % 4].peek(); }

    FakeLink link;
    online::Inbox inbox;
    // A clock the test moves by hand.
    std::chrono::steady_clock::time_point now{};
    online::RemotePlayer::Clock clock = [this] { return now; };
};

TEST_F(Remote, AppliesTheRecordInOrderAndOnlyOnce) {
    online::RemotePlayer remote(false, "KFR7-M2QX-9TJD", link, inbox, clock);
    EXPECT_EQ(link.history_asks, std::vector<long>{1});  // the record is read at once
    inbox.push(live(2, true, B2));
    inbox.push(history({{1, true, A1}, {2, true, B2}}));
    inbox.push(live(1, true, A1));  // heard live and in the history: once on the board
    inbox.push(live(3, true, END));
    // Nothing taken from the inbox yet (its pushes wake the loop): only the first reading of the
    // record is waited for, until it is asked again.
    EXPECT_EQ(remote.wait_ms(), 3000);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(drain(remote), 3);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(remote.applied(), 3);
    EXPECT_EQ(top(0), "black");
    EXPECT_EQ(top(5), "red");
    EXPECT_FALSE(state.x_turn);
    // Late copies of what is shown change nothing.
    inbox.push(live(2, true, B2));
    inbox.push(history({{1, true, A1}, {2, true, B2}, {3, true, END}}));
    EXPECT_EQ(drain(remote), 0);
    EXPECT_EQ(board[1][1].peek(), "red");
    EXPECT_EQ(remote.wait_ms(), WAIT_FOREVER);
    // A number no record of this game reaches yet is not kept: nothing waits on it.
    inbox.push(live(1L << 50, false, END));
    EXPECT_EQ(drain(remote), 0);
    EXPECT_EQ(remote.wait_ms(), WAIT_FOREVER);
}

// A press heard beyond a gap waits; the record is read from the first missing press, page by page.
TEST_F(Remote, ReadsTheRecordAgainOnAGapAndPageByPage) {
    online::RemotePlayer remote(false, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    EXPECT_EQ(drain(remote), 0);
    inbox.push(live(3, true, END));
    EXPECT_EQ(drain(remote), 0);
    EXPECT_EQ(link.history_asks, (std::vector<long>{1, 1}));
    EXPECT_EQ(remote.applied(), 0);
    inbox.push(history({{1, true, A1}}, true));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(drain(remote), 1);
    EXPECT_EQ(link.history_asks, (std::vector<long>{1, 1, 2}));  // the next page
    inbox.push(history({{2, true, B2}, {3, true, END}}));
    EXPECT_EQ(drain(remote), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "(25, 425, 200, 50)\nend turn\n");
    EXPECT_EQ(remote.applied(), 3);
}

// A lost connection shows in the caption; once back, the record is read from where it stood and a
// proposal not yet answered is sent again under its number.
TEST_F(Remote, ReconnectsReadingTheRecordAndSendingAgain) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    EXPECT_TRUE(remote.take_press(press_at(centres[0][0]), board, centres));
    drain(remote);
    ASSERT_EQ(link.proposals, (std::vector<std::pair<long, engine::Press>>{{1, A1}}));
    inbox.push(of_kind(Arrival::Kind::disconnected));
    drain(remote);
    EXPECT_EQ(fake.captions.back(), "Quillane — invite KFR7-M2QX-9TJD — reconnecting");
    EXPECT_EQ(remote.wait_ms(), WAIT_FOREVER);  // nothing is sent again until it is back
    inbox.push(of_kind(Arrival::Kind::reconnected));
    drain(remote);
    EXPECT_EQ(fake.captions.back(), "Quillane — invite KFR7-M2QX-9TJD");
    EXPECT_EQ(link.history_asks, (std::vector<long>{1, 1}));
    EXPECT_EQ(link.proposals, (std::vector<std::pair<long, engine::Press>>{{1, A1}, {1, A1}}));
    // The retry was already in the record: refused, and the history brings the press.
    inbox.push(of_kind(Arrival::Kind::refused, 1, "press 1 is already in the record"));
    inbox.push(history({{1, true, A1}}));
    EXPECT_EQ(drain(remote), 1);
    EXPECT_EQ(top(0), "black");
}

// The person's presses: proposed by name one at a time, each judged on the board the previous
// one left; what is no longer the person's turn is dropped; a refusal drops the press.
TEST_F(Remote, ProposesThePersonsPressesOneAtATimeOnTheirTurn) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    EXPECT_FALSE(remote.has_turn());
    for (const Position at : {centres[0][0], centres[1][1], Position{125, 450}, centres[2][2]}) {
        EXPECT_TRUE(remote.take_press(press_at(at), board, centres));
    }
    EXPECT_EQ(remote.wait_ms(), 0);
    drain(remote);
    using Sent = std::vector<std::pair<long, engine::Press>>;
    EXPECT_EQ(link.proposals, (Sent{{1, A1}}));
    EXPECT_EQ(top(0), std::nullopt);  // nothing shows before the record has it
    ::testing::internal::CaptureStdout();
    for (long n = 1; n <= 3; ++n) {
        // The referee's reply, without its live copy: enough to show the press.
        inbox.push(of_kind(Arrival::Kind::accepted, n));
        EXPECT_EQ(drain(remote), 1);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(link.proposals, (Sent{{1, A1}, {2, B2}, {3, END}}));
    // After End turn the last press (c3) is white's turn: dropped, and the person waits.
    EXPECT_TRUE(remote.has_turn());
    EXPECT_EQ(remote.wait_ms(), WAIT_FOREVER);

    // Black's turn again, by white's End turn; a refused press is dropped and the record read.
    inbox.push(live(4, false, END));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(drain(remote), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(remote.take_press(press_at(centres[3][3]), board, centres));
    drain(remote);
    EXPECT_EQ(link.proposals.back(), (std::pair<long, engine::Press>{5, engine::cell_press(15)}));
    const std::size_t asks = link.history_asks.size();
    ::testing::internal::CaptureStderr();
    inbox.push(of_kind(Arrival::Kind::refused, 5, "not your turn"));
    EXPECT_EQ(drain(remote), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quillane: press not accepted: not your turn\n");
    EXPECT_EQ(link.history_asks.size(), asks + 1);
    EXPECT_EQ(remote.wait_ms(), 3000);  // until the record is asked for again
}

// Unanswered requests go again when their time is up, and only then.
TEST_F(Remote, AsksAgainWhenNoAnswerComes) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    EXPECT_EQ(remote.wait_ms(), 3000);
    now += std::chrono::milliseconds(2999);
    drain(remote);
    EXPECT_EQ(link.history_asks, std::vector<long>{1});
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(remote.wait_ms(), 0);
    drain(remote);
    EXPECT_EQ(link.history_asks, (std::vector<long>{1, 1}));
    inbox.push(history({}));
    drain(remote);
    remote.take_press(press_at(centres[0][0]), board, centres);
    drain(remote);
    now += std::chrono::milliseconds(1000);
    EXPECT_EQ(remote.wait_ms(), 2000);
    now += std::chrono::milliseconds(2000);
    drain(remote);
    using Sent = std::vector<std::pair<long, engine::Press>>;
    EXPECT_EQ(link.proposals, (Sent{{1, A1}, {1, A1}}));
    EXPECT_EQ(remote.wait_ms(), 3000);
}

TEST_F(Remote, TakesAtMostAFewWaitingPresses) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    for (int i = 0; i < 1000; ++i) {
        remote.take_press(press_at(centres[0][0]), board, centres);
    }
    drain(remote);
    ::testing::internal::CaptureStdout();
    for (long n = 1; n < 100 && !link.proposals.empty() && link.proposals.back().first == n; ++n) {
        inbox.push(of_kind(Arrival::Kind::accepted, n));
        drain(remote);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(link.proposals.size(), online::RemotePlayer::MOST_WAITING);
}

// A refusal that says to try again (a flood spending the allowance, a busy referee) sends the
// press again after a pause twice as long each time, a few times; then it is dropped and said.
TEST_F(Remote, TriesAgainWhenTheRefereeSaysSoAFewTimes) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    remote.take_press(press_at(centres[0][0]), board, centres);
    drain(remote);
    ASSERT_EQ(link.proposals.size(), 1u);
    std::vector<int> pauses;
    for (int tries = 1; tries < online::RemotePlayer::MOST_TRIES; ++tries) {
        inbox.push(of_kind(Arrival::Kind::refused, 1, "too many requests, try again later"));
        drain(remote);
        pauses.push_back(remote.wait_ms());
        now += std::chrono::milliseconds(remote.wait_ms());
        drain(remote);
        EXPECT_EQ(link.proposals.size(), static_cast<std::size_t>(tries + 1));
    }
    EXPECT_EQ(pauses, (std::vector<int>{500, 1000, 2000, 4000}));
    EXPECT_EQ(link.proposals.back(), (std::pair<long, engine::Press>{1, A1}));
    // The last try refused too: the press is dropped, the player told, the record read.
    const std::size_t asks = link.history_asks.size();
    ::testing::internal::CaptureStderr();
    inbox.push(of_kind(Arrival::Kind::refused, 1, "busy, try again"));
    drain(remote);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quillane: press not accepted: busy, try again\n");
    EXPECT_EQ(link.history_asks.size(), asks + 1);
    EXPECT_EQ(link.proposals.size(), 5u);
    fake.log.clear();
    remote.draw();
    EXPECT_TRUE(std::any_of(fake.log.begin(), fake.log.end(), [](const std::string& line) {
        return line.find("Not taken: busy, try again") != std::string::npos;
    })) << ::testing::PrintToString(fake.log);
    // A press taken after it goes as a new proposal.
    remote.take_press(press_at(centres[1][1]), board, centres);
    drain(remote);
    EXPECT_EQ(link.proposals.back(), (std::pair<long, engine::Press>{1, B2}));
}

// While the connection is lost a press does nothing and the window says why; presses waiting to
// be sent are dropped. Once back, the board is the record's: nothing the player did not see.
TEST_F(Remote, PressesWithoutAConnectionDoNothingAndSaySo) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    // One press in flight, two waiting behind it.
    for (const Position at : {centres[0][0], centres[1][1], centres[2][2]}) {
        remote.take_press(press_at(at), board, centres);
    }
    drain(remote);
    ASSERT_EQ(link.proposals.size(), 1u);
    inbox.push(of_kind(Arrival::Kind::disconnected));
    drain(remote);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(remote.take_press(press_at(centres[0][3]), board, centres));
    }
    drain(remote);
    fake.log.clear();
    remote.draw();
    const auto said = [this](const std::string& line) {
        return std::any_of(fake.log.begin(), fake.log.end(), [&](const std::string& entry) {
            return entry.find(line) != std::string::npos;
        });
    };
    EXPECT_TRUE(said("No connection: reconnecting")) << ::testing::PrintToString(fake.log);
    EXPECT_TRUE(said("Not sent: no connection"));
    EXPECT_EQ(fake.announcements.back(), "Not sent: no connection.") << "the page says it too";
    inbox.push(of_kind(Arrival::Kind::reconnected));
    drain(remote);
    // The record says the press in flight was made; nothing else is sent.
    ::testing::internal::CaptureStdout();
    inbox.push(history({{1, true, A1}}));
    EXPECT_EQ(drain(remote), 1);
    ::testing::internal::GetCapturedStdout();
    using Sent = std::vector<std::pair<long, engine::Press>>;
    EXPECT_EQ(link.proposals, (Sent{{1, A1}, {1, A1}}));
    EXPECT_EQ(remote.wait_ms(), WAIT_FOREVER);
    EXPECT_EQ(top(0), "black");
    EXPECT_EQ(top(5), std::nullopt);
    EXPECT_EQ(top(3), std::nullopt);
    fake.log.clear();
    remote.draw();
    EXPECT_FALSE(said("Not sent")) << "the notice goes once the connection is back";
}

// What cannot be this game's record is left aside and the record read again: a page that does
// not begin at the press asked for or skips one, a press by the seat not to move, a number past
// the longest game. A page saying "more" for ever is followed no further than the longest game.
TEST_F(Remote, LeavesAsideWhatCannotBeTheRecord) {
    online::RemotePlayer remote(false, "KFR7-M2QX-9TJD", link, inbox, clock);
    ::testing::internal::CaptureStderr();
    inbox.push(history({{2, true, A1}, {3, true, B2}}, false, 1));
    inbox.push(history({{1, true, A1}, {3, true, B2}}, false, 1));
    EXPECT_EQ(drain(remote), 0);
    inbox.push(history({{1, false, A1}}));  // white's press while black is to move
    EXPECT_EQ(drain(remote), 0);
    inbox.push(live(1, false, A1));
    EXPECT_EQ(drain(remote), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line a minute: " << said;
    EXPECT_EQ(remote.applied(), 0);
    EXPECT_TRUE(board[0][0].is_empty());
    // Asked again, once its time is up rather than at once, over and over.
    EXPECT_EQ(remote.wait_ms(), 3000);
    // A page that says "more" keeps being followed while it is the record's; past the longest
    // game nothing is taken and nothing more asked.
    const long last = static_cast<long>(online::MAX_PRESSES);
    const std::size_t asks = link.history_asks.size();
    inbox.push(history({{last + 1, true, A1}}, true, last + 1));
    EXPECT_EQ(drain(remote), 0);
    EXPECT_EQ(link.history_asks.size(), asks) << "no page past the longest game is asked for";
    // The true record, when it comes, is taken.
    ::testing::internal::CaptureStdout();
    inbox.push(history({{1, true, A1}}));
    EXPECT_EQ(drain(remote), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(top(0), "black");
}

// The page is handed where the game stands field by field, each time it changes, before the keys it
// leaves: the seat, both codes, the other player, the connection, whose turn, the notice, and the
// caption's words for it.
TEST_F(Remote, TellsThePlatformWhereTheGameStands) {
    using Other = OnlineState::Other;
    const auto last = [this] { return fake.online.back(); };
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    ASSERT_EQ(fake.online.size(), 1u);  // at once: the page shows the seat while the record comes
    EXPECT_TRUE(last().me_black);
    EXPECT_EQ(last().invite, "KFR7-M2QX-9TJD");
    EXPECT_EQ(last().watch, "");
    EXPECT_EQ(last().other, Other::waiting);
    EXPECT_EQ(last().words, "waiting for White");
    remote.set_game(online::game_id("KFR7M2QX9TJD"));
    EXPECT_EQ(last().watch,
              online::display_code(online::watch_code(online::game_id("KFR7M2QX9TJD"))));

    const struct {
        Arrival arrival;
        Other other;
        bool connected;
        const char* words;
    } steps[] = {
        {of_kind(Arrival::Kind::joined), Other::here, true, ""},
        {[] {
             Arrival gone;
             gone.kind = Arrival::Kind::presence;
             return gone;
         }(),
         Other::away, true, "White is away"},
        {of_kind(Arrival::Kind::disconnected), Other::away, false, "reconnecting"},
        {of_kind(Arrival::Kind::reconnected), Other::away, true, "White is away"},
    };
    for (const auto& step : steps) {
        inbox.push(step.arrival);
        drain(remote);
        EXPECT_EQ(last().other, step.other) << step.words;
        EXPECT_EQ(last().connected, step.connected) << step.words;
        EXPECT_EQ(last().words, step.words);
        // The caption says the same words, after the code.
        EXPECT_EQ(fake.captions.back(),
                  std::string("Quillane — invite KFR7-M2QX-9TJD") +
                      (*step.words != '\0' ? std::string(" — ") + step.words : ""));
    }
    EXPECT_TRUE(last().my_turn);  // Black to move, and this seat is Black's
    const std::size_t told = fake.online.size();
    drain(remote);
    EXPECT_EQ(fake.online.size(), told) << "told again with nothing changed";

    // A press not taken is the state's notice until the next is taken; the turn moves on.
    inbox.push(of_kind(Arrival::Kind::disconnected));
    drain(remote);
    EXPECT_TRUE(remote.take_press(press_at(centres[0][0]), board, centres));
    drain(remote);
    EXPECT_EQ(last().notice, "Not sent: no connection");
    inbox.push(of_kind(Arrival::Kind::reconnected));
    inbox.push(history({{1, true, A1}, {2, true, END}}));
    ::testing::internal::CaptureStdout();
    drain(remote);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(last().notice, "");
    EXPECT_FALSE(last().my_turn);
    EXPECT_TRUE(last().connected);
}

// Presence is anyone's to send: it makes the other seat look here, never taken.
TEST_F(Remote, PresenceNeverSaysTheOtherSeatWasTaken) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    Arrival page = history({});
    page.other_joined = false;
    inbox.push(page);
    Arrival here;
    here.kind = Arrival::Kind::presence;
    here.here = true;
    inbox.push(here);
    drain(remote);
    EXPECT_EQ(fake.captions.back(), "Quillane — invite KFR7-M2QX-9TJD — waiting for White");
    inbox.push(of_kind(Arrival::Kind::joined));
    drain(remote);
    EXPECT_EQ(fake.captions.back(), "Quillane — invite KFR7-M2QX-9TJD");
}

// The window shows the seat, the code and the state above the buttons; C copies the code.
TEST_F(Remote, ShowsTheGameInTheWindowAndCopiesTheCode) {
    online::RemotePlayer remote(false, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    fake.log.clear();
    remote.draw();
    EXPECT_EQ(fake.log,
              (std::vector<std::string>{
                  "text 12,14 s15 Online: you play White", "text 12,32 s15 Invite KFR7-M2QX-9TJD",
                  "text 12,50 s15 (C copies the code)", "text 12,68 s15 Black's turn",
                  "text 12,86 s15 R resigns, D offers a draw"}));
    EXPECT_TRUE(remote.take(Event(Key::letter, 'c')));
    EXPECT_EQ(fake.copied, std::vector<std::string>{"KFR7-M2QX-9TJD"});
    EXPECT_FALSE(remote.take(Event(Key::letter, 'x')));
    EXPECT_FALSE(remote.take(press_at(centres[0][0])));
    const struct {
        bool me_black, connected, joined, here, my_turn;
        std::string notice;
        std::vector<std::string> last;
    } cases[] = {
        {true, true, false, true, true, "", {"Waiting for White to join"}},
        {true, true, true, false, true, "", {"White is away"}},
        {false, true, true, true, true, "", {"Your turn"}},
        {true,
         false,
         true,
         true,
         true,
         "",
         {"No connection: reconnecting", "Presses are not sent"}},
        {true,
         true,
         true,
         true,
         false,
         "Invite code copied",
         {"White's turn", "Invite code copied"}},
    };
    for (const auto& c : cases) {
        const auto lines = online::online_status("KFR7-M2QX-9TJD", c.me_black, c.connected,
                                                 c.joined, c.here, c.my_turn, c.notice);
        ASSERT_GE(lines.size(), c.last.size());
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - static_cast<long>(c.last.size()), lines.end()),
            c.last);
    }
}

Arrival live_act(long n, bool black, engine::Act act, std::string next = {}) {
    Arrival arrival;
    arrival.kind = Arrival::Kind::press;
    arrival.presses.push_back({n, black, engine::Press::elsewhere, act, std::move(next)});
    return arrival;
}

// Whether the panel drawn now holds a line with `words`.
bool shows(FakePlatform& fake, online::RemotePlayer& remote, const std::string& words) {
    fake.log.clear();
    remote.draw();
    return std::any_of(fake.log.begin(), fake.log.end(), [&](const std::string& line) {
        return line.find(words) != std::string::npos;
    });
}

// R asks first, Y resigns; anything else plays on. The resignation shows once the record has it:
// the winner's picture, the end screen's words on both sides, and presses there do nothing.
TEST_F(Remote, ResignsOnlyWhenConfirmedAndEndsTheGameWhenRecorded) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    remote.set_game(online::game_id("KFR7M2QX9TJD"));
    inbox.push(history({}));
    drain(remote);
    EXPECT_TRUE(remote.take(Event(Key::letter, 'r')));
    EXPECT_TRUE(shows(fake, remote, "Resign? Y resigns, N plays on"));
    EXPECT_TRUE(remote.take(Event(Key::letter, 'n')));
    EXPECT_TRUE(link.acts.empty());
    EXPECT_TRUE(shows(fake, remote, "R resigns, D offers a draw"));
    EXPECT_TRUE(remote.take(Event(Key::letter, 'r')));
    EXPECT_FALSE(remote.take(press_at(centres[0][0])));  // a press plays on, and is the game's
    EXPECT_FALSE(remote.take(Event(Key::letter, 'y')));  // not confirming any more: not a key
    EXPECT_TRUE(link.acts.empty());
    EXPECT_TRUE(remote.take(Event(Key::letter, 'r')));
    EXPECT_TRUE(remote.take(Event(Key::letter, 'y')));
    drain(remote);
    ASSERT_EQ(link.acts, std::vector<engine::Act>{engine::Act::resign});
    EXPECT_TRUE(state.run) << "nothing shows before the record has it";
    Arrival taken = of_kind(Arrival::Kind::acted, 1);
    inbox.push(taken);
    drain(remote);
    EXPECT_FALSE(state.run);
    EXPECT_EQ(state.winImage, &assets.WHITEWIN);
    EXPECT_EQ(fake.announcements.back(), "You lose: Black resigned. [over]");
    // The winner's picture says who resigned where it says how a line was won.
    EXPECT_TRUE(shows(fake, remote, "rect 69,53,37 410,344 180x25 a255"));
    EXPECT_TRUE(shows(fake, remote, "text 437,347 s18 Black resigned"));
    EXPECT_TRUE(shows(fake, remote, "You lose"));
    EXPECT_TRUE(shows(fake, remote, "Black resigned"));
    EXPECT_TRUE(shows(fake, remote, "M asks for a rematch"));
    EXPECT_TRUE(remote.take(press_at(centres[0][0])));
    EXPECT_TRUE(remote.take(Event(Key::enter)));
    EXPECT_FALSE(remote.end_screen_done());
}

// A draw offered by the other seat: shown with its keys, accepted with A, and the game ends
// without a winner's picture once the record has the acceptance. The keys offered (the page's
// buttons) follow each act as soon as it is shown, with no other arrival to wake the loop.
TEST_F(Remote, ADrawOfferedIsAcceptedOrDeclined) {
    online::RemotePlayer remote(false, "KFR7-M2QX-9TJD", link, inbox, clock);
    inbox.push(history({}));
    drain(remote);
    EXPECT_EQ(fake.keys, "rd");
    EXPECT_FALSE(remote.take(Event(Key::letter, 'a')));  // nothing offered: not a key of the game's
    inbox.push(live_act(1, true, engine::Act::offer));
    drain(remote);
    EXPECT_EQ(fake.keys, "rdan");
    EXPECT_TRUE(shows(fake, remote, "Black offers a draw"));
    EXPECT_EQ(fake.announcements.back(), "Black offers a draw: press A to accept, N to decline.");
    EXPECT_TRUE(remote.take(Event(Key::letter, 'n')));
    drain(remote);
    EXPECT_EQ(link.acts, std::vector<engine::Act>{engine::Act::decline});
    inbox.push(of_kind(Arrival::Kind::acted, 2));
    drain(remote);
    EXPECT_EQ(fake.keys, "rd");
    EXPECT_TRUE(shows(fake, remote, "Declined"));
    EXPECT_FALSE(shows(fake, remote, "Black offers"));
    // Offered again on a later turn, and accepted.
    inbox.push(live(3, true, END));
    inbox.push(live_act(4, true, engine::Act::offer));
    ::testing::internal::CaptureStdout();
    drain(remote);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(remote.take(Event(Key::letter, 'a')));
    drain(remote);
    EXPECT_EQ(link.acts.back(), engine::Act::accept);
    inbox.push(live_act(5, false, engine::Act::accept));
    drain(remote);
    EXPECT_FALSE(state.run);
    EXPECT_EQ(state.winImage, nullptr);
    EXPECT_EQ(fake.announcements.back(), "Draw agreed. [over]");
    EXPECT_EQ(fake.keys, "m");
    EXPECT_TRUE(shows(fake, remote, "Draw agreed"));
}

// On the end screen a rematch is asked with M; once the other agrees, the end screen gives way to
// the new game, which must be this game's rematch.
TEST_F(Remote, ARematchAgreedEndsTheEndScreen) {
    const std::string game = online::game_id("KFR7M2QX9TJD");
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    remote.set_game(game);
    inbox.push(history({}));
    inbox.push(live_act(1, false, engine::Act::resign));
    drain(remote);
    ASSERT_FALSE(state.run);
    EXPECT_EQ(state.winImage, &assets.BLACKWIN);
    EXPECT_EQ(fake.announcements.back(), "You win: White resigned. [over]");
    EXPECT_FALSE(remote.end_screen_done());
    EXPECT_TRUE(remote.take(Event(Key::letter, 'm')));
    EXPECT_FALSE(remote.end_screen_done());
    EXPECT_EQ(link.acts, std::vector<engine::Act>{engine::Act::rematch});
    inbox.push(of_kind(Arrival::Kind::acted, 2));
    EXPECT_FALSE(remote.end_screen_done());
    EXPECT_TRUE(shows(fake, remote, "Rematch asked: waiting for"));
    // A rematch naming a game that is not this one's is left aside.
    ::testing::internal::CaptureStderr();
    inbox.push(live_act(3, false, engine::Act::rematch, online::game_id("000000000000")));
    EXPECT_FALSE(remote.end_screen_done());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("a rematch that is not this game's"),
              std::string::npos);
    inbox.push(history(
        {{3, false, engine::Press::elsewhere, engine::Act::rematch, online::rematch_id(game)}},
        false, 3));
    EXPECT_TRUE(remote.end_screen_done());
    EXPECT_EQ(remote.next_game(), online::rematch_id(game));
}

// Entries that cannot be the record's are left aside: an act the rules do not allow there, a
// press after the game ended.
TEST_F(Remote, LeavesAsideActsOutOfPlace) {
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    ::testing::internal::CaptureStderr();
    inbox.push(history({{1, false, engine::Press::elsewhere, engine::Act::accept}}));
    drain(remote);
    EXPECT_TRUE(state.run);
    EXPECT_EQ(remote.applied(), 0);
    inbox.push(history({{1, false, engine::Press::elsewhere, engine::Act::resign}, {2, true, A1}}));
    drain(remote);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(remote.applied(), 1);
    EXPECT_FALSE(state.run);
    EXPECT_TRUE(board[0][0].is_empty());
}

// A press whose number an act took meanwhile (the other player offered a draw as it went) goes
// again after the act; the entries shown go to the record kept.
TEST_F(Remote, APressBumpedByAnActGoesAgainAndTheRecordIsKept) {
    engine::Header header;
    std::string kept;
    RecordKeeper keeper(header, [&kept](const std::string& text) { kept = text; });
    online::RemotePlayer remote(true, "KFR7-M2QX-9TJD", link, inbox, clock);
    remote.set_record(&keeper);
    inbox.push(history({}));
    drain(remote);
    remote.take_press(press_at(centres[0][0]), board, centres);
    drain(remote);
    inbox.push(of_kind(Arrival::Kind::refused, 1, "press 1 is already in the record"));
    drain(remote);
    inbox.push(history({{1, false, engine::Press::elsewhere, engine::Act::offer}}));
    drain(remote);
    using Sent = std::vector<std::pair<long, engine::Press>>;
    EXPECT_EQ(link.proposals, (Sent{{1, A1}, {2, A1}}));
    ::testing::internal::CaptureStdout();
    inbox.push(of_kind(Arrival::Kind::accepted, 2));
    EXPECT_EQ(drain(remote), 1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(keeper.entries(), (std::vector<engine::Entry>{
                                    engine::act_entry(engine::Act::offer, engine::Stone::white),
                                    engine::press_entry(A1)}));
    EXPECT_NE(kept.find("\n\noffer white\na1\n"), std::string::npos) << kept;
}

TEST(OnlineEndWords, SayWhatHappenedToThisSeat) {
    using engine::Ending;
    using K = Ending::Kind;
    const struct {
        Ending ending;
        bool me_black;
        const char* headline;
        const char* how;
    } cases[] = {
        {{K::line, engine::Stone::black}, true, "You win", "Black made a line of four"},
        {{K::line, engine::Stone::black}, false, "You lose", "Black made a line of four"},
        {{K::resigned, engine::Stone::white}, false, "You win", "Black resigned"},
        {{K::resigned, engine::Stone::white}, true, "You lose", "Black resigned"},
        {{K::drawn, engine::Stone::none}, true, "Draw agreed", ""},
    };
    for (const auto& c : cases) {
        const auto [headline, how] = online::end_words(c.ending, c.me_black);
        EXPECT_EQ(headline, c.headline);
        EXPECT_EQ(how, c.how);
    }
}

TEST(OnlineCaption, SaysWhatThePlayerShouldKnow) {
    const struct {
        bool me_black, connected, joined, here;
        const char* want;
    } cases[] = {
        {true, true, true, true, "Quillane — invite KFR7-M2QX-9TJD"},
        {true, true, false, true, "Quillane — invite KFR7-M2QX-9TJD — waiting for White"},
        {false, true, true, false, "Quillane — invite KFR7-M2QX-9TJD — Black is away"},
        {true, true, true, false, "Quillane — invite KFR7-M2QX-9TJD — White is away"},
        {true, false, true, false, "Quillane — invite KFR7-M2QX-9TJD — reconnecting"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            online::online_caption("KFR7-M2QX-9TJD", c.me_black, c.connected, c.joined, c.here),
            c.want);
    }
}

// A burst of arrivals wakes the loop once; the next burst, once more.
TEST(OnlineInbox, WakesOncePerBurst) {
    online::Inbox inbox;
    int wakes = 0;
    inbox.push(of_kind(Arrival::Kind::joined));
    inbox.set_wake([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);  // what came before anyone could be woken
    inbox.push(of_kind(Arrival::Kind::joined));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(inbox.take().size(), 2u);
    inbox.push(of_kind(Arrival::Kind::joined));
    inbox.push(of_kind(Arrival::Kind::joined));
    EXPECT_EQ(wakes, 2);
    inbox.set_wake(nullptr);
    inbox.take();
    inbox.push(of_kind(Arrival::Kind::joined));
    EXPECT_EQ(wakes, 2);
}

// --- Seat files ----------------------------------------------------------------------------------

class SeatFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quillane-seats-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    static constexpr const char* GAME = "0123456789abcdef0123456789abcdef";
    const online::KeptSeat seat{"KFR7M2QX9TJD", "white", std::string(64, 'a')};
    std::string root;
};

TEST_F(SeatFiles, KeepsASeatForItsUserAlone) {
    const online::SeatStore store(root + "/state/quillane");
    std::string problem;
    EXPECT_FALSE(store.load(GAME, problem));
    EXPECT_EQ(problem, "");
    ASSERT_TRUE(store.save(GAME, seat, problem)) << problem;
    struct stat facts {};
    ASSERT_EQ(stat((root + "/state/quillane").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((root + "/state/quillane/" + GAME).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    const auto loaded = store.load(GAME, problem);
    ASSERT_TRUE(loaded) << problem;
    EXPECT_EQ(loaded->code, seat.code);
    EXPECT_EQ(loaded->seat, seat.seat);
    EXPECT_EQ(loaded->secret, seat.secret);
    store.forget(GAME);
    EXPECT_FALSE(store.load(GAME, problem));
    EXPECT_EQ(problem, "");
}

// What `take` gives in a process of its own, as another window of the same user would be: "none"
// for a new seat, "<seat> <secret's first letter>" for a kept one, or the problem.
std::string taken_elsewhere(const online::SeatStore& store, const char* game,
                            const std::optional<online::KeptSeat>& save_as = std::nullopt) {
    int ends[2];
    if (pipe(ends) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // A new process holds no seat: what fork copied of this one's goes first. (The seat this
        // one holds stays held: its own descriptor is still open.)
        store.let_go(game);
        std::string problem;
        const auto seat = store.take(game, problem);
        std::string said = !problem.empty() ? problem
                           : seat           ? seat->seat + " " + seat->secret.substr(0, 1)
                                            : "none";
        if (save_as && problem.empty() && !store.save(game, *save_as, problem)) {
            said = "cannot save: " + problem;
        }
        // Ended without letting go, as a crash would end it.
        [[maybe_unused]] const auto written = write(ends[1], said.data(), said.size());
        _exit(0);
    }
    close(ends[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return said;
}

// Two windows of one user joining one game get its two seats, never one seat twice; a seat is
// free again once the game holding it has ended, however it ended.
TEST_F(SeatFiles, ASeatHeldByARunningGameIsNotTakenAgain) {
    const std::string folder = root + "/quillane";
    const online::SeatStore store(folder);
    std::string problem;
    EXPECT_FALSE(store.take(GAME, problem)) << "nothing kept yet";
    EXPECT_EQ(problem, "");
    ASSERT_TRUE(store.save(GAME, {"KFR7M2QX9TJD", "black", std::string(64, 'a')}, problem));

    // Held here: another window gets a new seat of its own, in a file beside the first.
    EXPECT_EQ(taken_elsewhere(store, GAME,
                              online::KeptSeat{"KFR7M2QX9TJD", "white", std::string(64, 'b')}),
              "none");
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + GAME + ".2"));
    // That window is gone: its seat is free and kept for whoever comes back.
    EXPECT_EQ(taken_elsewhere(store, GAME), "white b");
    // Both seats played here: a third window is told so, and asks the server for nothing.
    const int other = open((folder + "/" + GAME + ".2.lock").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(taken_elsewhere(store, GAME),
              "both seats of this game are being played on this computer already");
    // This game lets go of the first seat: it is the one found again.
    store.let_go(GAME);
    EXPECT_EQ(taken_elsewhere(store, GAME), "black a");
    close(other);
    // Here, the seat taken is the one read and written.
    const auto again = store.take(GAME, problem);
    ASSERT_TRUE(again) << problem;
    EXPECT_EQ(again->seat, "black");
    // Forgotten (a refused join), the seat leaves nothing behind; the other seat's files stay.
    store.forget(GAME);
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + GAME));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + GAME + ".lock"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + GAME + ".2.lock"));
}

// Whatever is found in a seat file's place is refused with a reason, never read as a seat, and the
// reason never holds the secret.
TEST_F(SeatFiles, RefusesBadAndHostileFiles) {
    const std::string folder = root + "/quillane";
    const online::SeatStore store(folder);
    std::string problem;
    ASSERT_TRUE(store.save(GAME, seat, problem));
    const std::string path = folder + "/" + GAME;
    const auto write = [&](const std::string& text, mode_t mode) {
        std::filesystem::remove(path);
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
    };
    const std::string good =
        R"({"v":1,"code":"KFR7M2QX9TJD","seat":"white","secret":")" + std::string(64, 'a') + "\"}";
    const struct {
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {[&] { write(good, 0644); }, "is open to other users"},
        {[&] { write("not json", 0600); }, "is not a seat of this game"},
        {[&] { write(R"({"v":2,"code":"KFR7M2QX9TJD","seat":"white","secret":"aa"})", 0600); },
         "is not a seat of this game"},
        {[&] { write(good.substr(0, good.size() - 3) + "\"}", 0600); }, "is not a seat"},
        {[&] { write(std::string(5000, ' ') + good, 0600); }, "is too large"},
        {[&] {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "is not a plain file"},
        {[&] {
             std::filesystem::remove_all(path);
             std::filesystem::create_symlink("/etc/passwd", path);
         },
         "symbolic link"},
        {[&] {
             std::filesystem::remove(path);
             mkfifo(path.c_str(), 0600);
         },
         "is not a plain file"},
    };
    for (const auto& c : cases) {
        c.make();
        problem.clear();
        EXPECT_FALSE(store.load(GAME, problem)) << c.reason;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(problem.find(std::string(64, 'a')), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
    // Saving replaces a link in the file's place rather than writing through it.
    ASSERT_TRUE(store.save(GAME, seat, problem)) << problem;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
}

TEST_F(SeatFiles, FolderComesFromXdgStateHomeWhenAbsolute) {
    const char* saved_state = std::getenv("XDG_STATE_HOME");
    const std::string old_state = saved_state ? saved_state : "";
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string problem;
    setenv("XDG_STATE_HOME", "/somewhere/state", 1);
    EXPECT_EQ(online::SeatStore::default_folder(problem), "/somewhere/state/quillane");
    setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as XDG says
    setenv("HOME", (root + "/home").c_str(), 1);
    EXPECT_EQ(online::SeatStore::default_folder(problem), root + "/home/.local/state/quillane");
    setenv("HOME", old_home.c_str(), 1);
    if (saved_state) {
        setenv("XDG_STATE_HOME", old_state.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
}  // namespace quillane::testing
