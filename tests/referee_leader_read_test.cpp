// Reading a game's record through the stream's leader without a server: the request the JetStream
// API is asked, and its answers read, the server's errors and hostile or broken ones among them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "referee/leader_read.hpp"

namespace quillane::referee {
namespace {

TEST(LeaderRead, TheRequestAsksForTheSubjectsNextMessage) {
    EXPECT_EQ(leader_read_subject("QUILLANE_GAMES"), "$JS.API.STREAM.MSG.GET.QUILLANE_GAMES");
    // Parsed back into JSON, so neither key order nor spacing matters, yet an extra or missing
    // field still fails the comparison. With both fields set, the server looks for the first
    // message on the subject at sequence 7 or later, not only at 7.
    const auto ask = nlohmann::json::parse(leader_read_request("quillane.record.abc", 7));
    EXPECT_EQ(ask, (nlohmann::json{{"seq", 7}, {"next_by_subj", "quillane.record.abc"}}));
}

TEST(LeaderRead, Base64) {
    struct Case {
        std::string text;
        // Keeps an empty result apart from a refusal: "" decodes to an empty string, while "YQ="
        // gives nullopt.
        std::optional<std::string> decoded;
    };
    // "YWI=" carries the six-bit values 24, 22 and 8, whose first 16 bits are the bytes 'a' and
    // 'b'. The "AAEA" row gives its length, 3, because a string built from the bare literal would
    // end at the first zero byte.
    const std::vector<Case> cases = {
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"eyJ2IjoxfQ==", R"({"v":1})"},
        {"AAEA", std::string("\0\1\0", 3)},  // zeros are the body's, not padding
        {"YQ=", std::nullopt},               // not a multiple of four
        {"Y!==", std::nullopt},
        {"YW J", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_base64(c.text), c.decoded) << c.text;
    }
}

TEST(LeaderRead, AnswersAreReadOrSaidToBeUnreadable) {
    const std::string unreadable = "the stream's leader answered a read with something unreadable";
    // What follows is the error's description, or "?" when it is absent, is not a string, or the
    // error is not an object.
    const std::string cannot = "cannot read a game's record from the stream's leader: ";
    struct Case {
        std::string answer;
        // Zero is free to mean this because stream sequences start at 1; an answer that itself
        // says 0 is expected to be unreadable.
        std::uint64_t seq;  // 0: none, or a failure when `failure` is set
        std::string body;
        std::string failure;
    };
    // Only a numeric code 404 means that there is no message; the string "404" is a failure like
    // other errors. A message needs a positive whole seq, so 0, -3, 1.5 and "42" are all refused
    // even with good data.
    const std::vector<Case> cases = {
        {R"({"type":"io.nats.jetstream.api.v1.stream_msg_get_response","message":{"subject":)"
         R"("quillane.record.x","seq":42,"data":"eyJ2IjoxfQ==","time":"2024-01-01T00:00:00Z"}})",
         42, R"({"v":1})", ""},
        {R"({"message":{"seq":5}})", 5, "", ""},  // an empty body has no data
        {R"({"error":{"code":404,"err_code":10037,"description":"no message found"}})", 0, "", ""},
        {R"({"error":{"code":500,"description":"stream is offline"}})", 0, "",
         cannot + "stream is offline"},
        {R"({"error":{"code":503}})", 0, "", cannot + "?"},
        {R"({"error":{"code":"404","description":7}})", 0, "", cannot + "?"},
        {R"({"error":"no"})", 0, "", cannot + "?"},
        {"", 0, "", unreadable},
        {"not json", 0, "", unreadable},
        {"[]", 0, "", unreadable},
        {"{}", 0, "", unreadable},
        {R"({"message":"eyJ2IjoxfQ=="})", 0, "", unreadable},
        {R"({"message":{"data":"eyJ2IjoxfQ=="}})", 0, "", unreadable},
        {R"({"message":{"seq":0,"data":"eyJ2IjoxfQ=="}})", 0, "", unreadable},
        {R"({"message":{"seq":-3,"data":"eyJ2IjoxfQ=="}})", 0, "", unreadable},
        {R"({"message":{"seq":"42","data":"eyJ2IjoxfQ=="}})", 0, "", unreadable},
        {R"({"message":{"seq":1.5,"data":"eyJ2IjoxfQ=="}})", 0, "", unreadable},
        {R"({"message":{"seq":42,"data":"not base64"}})", 0, "", unreadable},
        {R"({"message":{"seq":42,"data":12}})", 0, "", unreadable},
    };
    for (const auto& c : cases) {
        const LeaderAnswer answer = read_leader_answer(c.answer);
        // Must come before the seq check, since failure rows have seq 0 too and would otherwise be
        // taken for "no message".
        if (!c.failure.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << c.answer;
            EXPECT_EQ(std::get<std::string>(answer), c.failure) << c.answer;
            continue;
        }
        // The streamed text is evaluated only if the assertion fails, so std::get does not throw
        // on a good answer.
        ASSERT_TRUE(std::holds_alternative<std::optional<StoredMessage>>(answer))
            << c.answer << ": " << std::get<std::string>(answer);
        const auto& message = std::get<std::optional<StoredMessage>>(answer);
        if (c.seq == 0) {
            EXPECT_FALSE(message) << c.answer;
        } else {
            // ASSERT, not EXPECT: it leaves the test before the empty optional is dereferenced
            // below.
            ASSERT_TRUE(message) << c.answer;
            EXPECT_EQ(message->seq, c.seq);
            EXPECT_EQ(message->body, c.body);
        }
    }
}

}  // namespace
}  // namespace quillane::referee
