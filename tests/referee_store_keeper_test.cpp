// The games' store kept within bounds: room for new games, and the sweep that removes games nobody
// has pressed in for too long, over a store kept in memory.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "referee/store_keeper.hpp"

namespace quillane::referee {
namespace {

using namespace std::chrono_literals;

TEST(StoreRoom, NewGamesUpToNineTenths) {
    EXPECT_TRUE(room_for_new_games(0, 1000));
    EXPECT_TRUE(room_for_new_games(899, 1000));
    EXPECT_FALSE(room_for_new_games(900, 1000));
    EXPECT_FALSE(room_for_new_games(2000, 1000));
    EXPECT_TRUE(room_for_new_games(1 << 30, 0)) << "a store without a limit";
}

// The stream in memory: messages in sequence order, each with its game and when it was written.
class MemoryStream final : public SweptStore {
public:
    struct Stored {
        std::string game;
        WallClock::time_point written;
    };
    std::map<std::uint64_t, Stored> messages;
    std::set<std::string> finished;
    std::vector<std::string> purged;
    std::set<std::string> in_play;  // being played when the sweep would remove them
    int reads = 0;
    bool broken = false;

    void write(const std::string& game, WallClock::time_point when) {
        messages[next_seq++] = {game, when};
    }

    std::optional<Message> next(std::uint64_t from, bool& failed) override {
        ++reads;
        if (broken) {
            failed = true;
            return std::nullopt;
        }
        const auto it = messages.lower_bound(from);
        if (it == messages.end()) {
            return std::nullopt;
        }
        return Message{it->first, it->second.game, it->second.written};
    }
    std::optional<WallClock::time_point> last_written(const std::string& game) override {
        std::optional<WallClock::time_point> last;
        for (const auto& [seq, m] : messages) {
            if (m.game == game) {
                last = m.written;
            }
        }
        return last;
    }
    std::optional<bool> over(const std::string& game) override { return finished.count(game) > 0; }
    Purge purge(const std::string& game) override {
        if (in_play.count(game) > 0) {
            return Purge::in_play;
        }
        std::erase_if(messages, [&](const auto& entry) { return entry.second.game == game; });
        purged.push_back(game);
        return Purge::removed;
    }

private:
    std::uint64_t next_seq = 1;
};

const auto EVERYONE = [](const std::string&) { return true; };

class Sweeping : public ::testing::Test {
protected:
    const WallClock::time_point now = WallClock::time_point(std::chrono::hours(24 * 20000));
    WallClock::time_point days_ago(int days) { return now - std::chrono::hours(24 * days); }
    MemoryStream store;
};

// Games untouched past the time are removed whole, wherever their messages lie; a game played
// since keeps even its oldest messages; finished games are another pass's.
TEST_F(Sweeping, RemovesOnlyGamesUntouchedForTheWholeTime) {
    store.write("idle", days_ago(40));
    store.write("long", days_ago(39));  // begun long ago, pressed in yesterday
    store.write("idle", days_ago(35));
    store.write("won", days_ago(34));
    store.write("long", days_ago(1));
    store.write("new", days_ago(0));
    store.finished.insert("won");
    const SweepPass unfinished{std::chrono::hours(24 * 30), false};
    const auto result = sweep(store, unfinished, now, 0, 100, EVERYONE);
    EXPECT_EQ(store.purged, std::vector<std::string>{"idle"});
    EXPECT_TRUE(result.caught_up);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.removed, 1u);
    EXPECT_EQ(result.looked, 3u) << "idle (40), long (39), won (34): then a message too young";
    // The cursor stops at the first message too young to look at: the next pass starts there.
    EXPECT_EQ(result.cursor, 5u);
    // A year on, the finished game goes too, in the pass for everything that old.
    const auto later = now + std::chrono::hours(24 * 400);
    const auto all = sweep(store, {std::chrono::hours(24 * 365), true}, later, 0, 100, EVERYONE);
    EXPECT_EQ(store.purged, (std::vector<std::string>{"idle", "long", "won", "new"}));
    EXPECT_EQ(all.removed, 3u);
    EXPECT_TRUE(store.messages.empty());
}

TEST_F(Sweeping, GoesOnFromItsCursorWithinItsBudgetAndOnlyForItsOwnGames) {
    for (int i = 0; i < 10; ++i) {
        store.write("g" + std::to_string(i), days_ago(50 - i));
    }
    const SweepPass pass{std::chrono::hours(24 * 30), false};
    const auto mine = [](const std::string& game) { return game != "g3"; };
    auto result = sweep(store, pass, now, 0, 4, mine);
    EXPECT_FALSE(result.caught_up);
    EXPECT_EQ(result.looked, 4u);
    EXPECT_EQ(store.purged, (std::vector<std::string>{"g0", "g1", "g2"}));
    result = sweep(store, pass, now, result.cursor, 100, mine);
    EXPECT_TRUE(result.caught_up);
    EXPECT_EQ(store.purged,
              (std::vector<std::string>{"g0", "g1", "g2", "g4", "g5", "g6", "g7", "g8", "g9"}));
    EXPECT_EQ(store.messages.size(), 1u) << "g3 is another referee's to remove";
}

// A game with many old messages is looked into once a pass, not once a message.
TEST_F(Sweeping, LooksIntoEachGameOncePerPass) {
    for (int i = 0; i < 50; ++i) {
        store.write("busy", days_ago(60) + std::chrono::minutes(i));
    }
    store.write("busy", days_ago(2));
    int asked = 0;
    const auto mine = [&asked](const std::string&) {
        ++asked;
        return true;
    };
    const auto result = sweep(store, {std::chrono::hours(24 * 30), false}, now, 0, 1000, mine);
    EXPECT_TRUE(store.purged.empty());
    EXPECT_EQ(result.looked, 50u);
    EXPECT_EQ(asked, 50);
    EXPECT_EQ(result.cursor, 51u);
}

// A game pressed in just as the sweep comes to it is left, and not counted as removed: the sweep
// goes on past it, and the next pass finds its new message too young.
TEST_F(Sweeping, LeavesAndDoesNotCountAGameBeingPlayed) {
    store.write("idle", days_ago(40));
    store.write("pressed", days_ago(39));
    store.write("also idle", days_ago(38));
    store.in_play.insert("pressed");
    const auto result = sweep(store, {std::chrono::hours(24 * 30), false}, now, 0, 100, EVERYONE);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.caught_up);
    EXPECT_EQ(store.purged, (std::vector<std::string>{"idle", "also idle"}));
    EXPECT_EQ(result.removed, 2u);
    EXPECT_EQ(result.cursor, 4u);
}

TEST_F(Sweeping, StopsWhenTheStoreCannotBeRead) {
    store.write("idle", days_ago(40));
    store.broken = true;
    const auto result = sweep(store, {std::chrono::hours(24 * 30), false}, now, 7, 100, EVERYONE);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.cursor, 7u);
    EXPECT_TRUE(store.purged.empty());
}

}  // namespace
}  // namespace quillane::referee
