// Who a request comes from, which reply subjects a referee answers, and the senders' allowances.
#include <gtest/gtest.h>

#include <string>

#include "referee/requester.hpp"

namespace quillane::referee {
namespace {

// As nats-server 2.9 writes it for a request through a shared service import.
constexpr const char* INFO =
    R"({"start":"2026-12-16T00:52:16.522173658Z","host":"127.0.0.1","id":7,"acc":"PLAYERS",)"
    R"("user":"player","lang":"C","ver":"3.4.1","rtt":344042,"server":"quillane-2",)"
    R"("kind":"Client","client_type":"nats"})";

TEST(Requester, IsTheConnectionTheServerNamesWhateverTheReplySubject) {
    EXPECT_EQ(requester_of(INFO, "_R_.UCvAQN.1f9Cc1"), "quillane-2/7");
    EXPECT_EQ(requester_of(INFO, "_R_.other.subject"), "quillane-2/7");
    // No header: a request from within the referees' account, known by its inbox.
    EXPECT_EQ(requester_of("", "_INBOX.abc.p7"), "_INBOX.abc");
    EXPECT_EQ(requester_of("", "_INBOX.abc.h1"), "_INBOX.abc");
    // A header that names no connection is no one's.
    EXPECT_EQ(requester_of(R"({"acc":"PLAYERS"})", "_R_.x.y"), "");
    EXPECT_EQ(requester_of(R"({"id":12,"acc":"PLAYERS"})", "_R_.x.y"), "/12");
    // Only a whole name counts, not one that ends in another's.
    EXPECT_EQ(requester_of(R"({"cid":3,"subserver":"x","id":12,"server":"s"})", "_R_.x.y"), "s/12");
}

TEST(Requester, AReplySubjectIsAnsweredOnlyInTheFormsLibrariesAndTheServerMake) {
    for (const char* yes : {"_R_.UCvAQN.1f9Cc1", "_INBOX.OAQRI7QLRD9M48C79Q91IL.0", "_INBOX.abc.p7",
                            "_INBOX.x-y_z.h12"}) {
        EXPECT_TRUE(answerable(yes)) << yes;
    }
    for (const char* no :
         {"$JS.API.ACCOUNT.PURGE.$G", "$JS.API.STREAM.DELETE.QUILLANE_GAMES",
          "quillane.record.0123456789abcdef0123456789abcdef",
          "quillane.live.0123456789abcdef0123456789abcdef", "_INBOX.", "_INBOX", "_R_.",
          "_INBOX.a..b", "_INBOX.a.>", "_INBOX.*.x", "_INBOX.a b", "", "_inbox.a.b"}) {
        EXPECT_FALSE(answerable(no)) << no;
    }
    EXPECT_TRUE(answerable("_INBOX." + std::string(121, 'a')));
    EXPECT_FALSE(answerable("_INBOX." + std::string(122, 'a')));
}

TEST(Bucket, ABurstThenARate) {
    using namespace std::chrono_literals;
    Bucket bucket(RateLimit{3, 2});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(bucket.take(start));
    EXPECT_TRUE(bucket.take(start));
    EXPECT_TRUE(bucket.take(start));
    EXPECT_FALSE(bucket.take(start));
    EXPECT_FALSE(bucket.take(start + 100ms));  // a fifth of a token back
    EXPECT_TRUE(bucket.take(start + 600ms));
    EXPECT_FALSE(bucket.take(start + 600ms));
    EXPECT_TRUE(bucket.take(start + 10s));  // refilled, to the burst at most
    EXPECT_TRUE(bucket.take(start + 10s));
    EXPECT_TRUE(bucket.take(start + 10s));
    EXPECT_FALSE(bucket.take(start + 10s));
}

// One sender's flood spends its own allowance only; past the most senders kept, all start afresh.
TEST(Allowances, EachSenderHasItsOwn) {
    const auto now = std::chrono::steady_clock::now();
    Allowances allowances(RateLimit{2, 1}, 3);
    EXPECT_TRUE(allowances.take("a", now));
    EXPECT_TRUE(allowances.take("a", now));
    EXPECT_FALSE(allowances.take("a", now));
    EXPECT_TRUE(allowances.take("b", now));
    EXPECT_TRUE(allowances.take("c", now));
    EXPECT_FALSE(allowances.take("a", now)) << "a known sender is not forgiven";
    EXPECT_TRUE(allowances.take("d", now)) << "the fourth sender: all are forgotten";
    EXPECT_TRUE(allowances.take("a", now));
}

}  // namespace
}  // namespace quillane::referee
