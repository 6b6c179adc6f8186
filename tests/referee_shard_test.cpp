// A partition's games as the referee holds them: the cached copies within their bound and counted
// for the status, a game removed only while none of its requests is under way, and the appends
// unanswered for too long.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "referee/shard.hpp"

namespace quillane::referee {
namespace {

// Every shard adds its copies to the one count, and takes away those it lets go: removed, or
// dropped when the shard is full.
TEST(Shard, CountsTheCopiesItHolds) {
    std::atomic<std::uint64_t> cached{0};
    {
        Shard one(cached, 3);
        Shard two(cached, 3);
        one.cached("a");
        one.cached("b");
        one.cached("a");
        two.cached("c");
        EXPECT_EQ(cached, 3u) << "a copy asked for again is the same copy";

        const auto remove = [] { return true; };
        EXPECT_EQ(one.forget("a", remove), Purge::removed);
        EXPECT_EQ(cached, 2u) << "a removed game's copy is no longer held";
        EXPECT_EQ(one.forget("never cached", remove), Purge::removed);
        EXPECT_EQ(cached, 2u);
        EXPECT_EQ(two.forget("c", [] { return false; }), Purge::refused);
        EXPECT_EQ(cached, 1u) << "the copy goes even when the store refused";

        one.cached("d");
        one.cached("e");
        EXPECT_EQ(cached, 3u);
        one.cached("f");
        EXPECT_EQ(cached, 1u) << "full, the shard starts again from the record";
        two.cached("g");
    }
    EXPECT_EQ(cached, 0u) << "the shards gone, so are their copies";
}

// A game whose append is on its way, or whose requests wait to be judged, is being played: not
// removed, its copy kept, and not counted as removed by the sweep.
TEST(Shard, LeavesAGameBeingPlayed) {
    std::atomic<std::uint64_t> cached{0};
    Shard shard(cached, 100);
    Request request;
    request.game = "pressed";
    shard.cached("pressed").skip(5);
    shard.in_flight.emplace("pressed", Shard::InFlight{nullptr, request, Step{}});
    shard.cached("waiting").skip(7);
    shard.waiting["waiting"].emplace_back(nullptr, request);

    int removals = 0;
    const auto remove = [&removals] {
        ++removals;
        return true;
    };
    for (const std::string id : {"pressed", "waiting"}) {
        EXPECT_TRUE(shard.in_play(id)) << id;
        EXPECT_EQ(shard.forget(id, remove), Purge::in_play) << id;
    }
    EXPECT_EQ(removals, 0);
    EXPECT_EQ(cached, 2u);
    EXPECT_EQ(shard.cached("pressed").last_seq(), 5u) << "the copy is kept";

    shard.in_flight.clear();
    EXPECT_FALSE(shard.in_play("pressed"));
    EXPECT_EQ(shard.forget("pressed", remove), Purge::removed);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(cached, 1u);
    EXPECT_EQ(shard.cached("pressed").last_seq(), 0u) << "read again from the record";
}

// The appends given up on are those sent before the moment asked about, whatever their order.
TEST(Shard, SaysWhichAppendsWentOutBeforeAMoment) {
    std::atomic<std::uint64_t> cached{0};
    Shard shard(cached, 100);
    const auto now = std::chrono::steady_clock::now();
    using std::chrono::seconds;
    for (const auto& [id, ago] : {std::pair{"new", seconds(1)}, std::pair{"old", seconds(9)},
                                  std::pair{"older", seconds(30)}, std::pair{"just", seconds(5)}}) {
        shard.in_flight.emplace(id,
                                Shard::InFlight{nullptr, Request{}, Step{}, nullptr, now - ago});
    }
    auto late = shard.unanswered_since(now - seconds(5));
    std::sort(late.begin(), late.end());
    EXPECT_EQ(late, (std::vector<std::string>{"old", "older"}));
    EXPECT_TRUE(shard.unanswered_since(now - seconds(60)).empty());
}

}  // namespace
}  // namespace quillane::referee
