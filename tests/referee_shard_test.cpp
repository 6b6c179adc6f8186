// A partition's games as the referee holds them: the cached copies within their bound and counted
// for the status, and a game removed only while none of its requests is under way.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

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

}  // namespace
}  // namespace quillane::referee
