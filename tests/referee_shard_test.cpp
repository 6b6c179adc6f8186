// A partition's games as the referee holds them: the cached copies within their bound and counted
// for the status.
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
        EXPECT_TRUE(one.forget("a", remove));
        EXPECT_EQ(cached, 2u) << "a removed game's copy is no longer held";
        EXPECT_TRUE(one.forget("never cached", remove));
        EXPECT_EQ(cached, 2u);
        EXPECT_FALSE(two.forget("c", [] { return false; }));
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

}  // namespace
}  // namespace quillane::referee
