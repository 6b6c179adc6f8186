// The referee's status answer and the operator's views of it: the wire form, hostile answers, the
// summary of several referees, the text for people and Prometheus's text format.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "referee/status.hpp"

namespace quillane::referee {
namespace {

// Builds sample status answers and puts them through the wire form, the summary, the text for
// people and the Prometheus text. The tests start from this one maker of statuses and then change
// only the field under test. Its values reappear as literals further down, in the wire fragments
// to be replaced, the printed report and the metric samples, so changing a number here means
// changing those too. The summary decides what counts as trouble, and both printed forms are
// checked for showing that verdict.
RefereeStatus referee(const std::string& name, std::vector<int> partitions) {
    RefereeStatus s;
    s.name = name;
    s.server = "nats://127.0.0.1:4222";
    // 10925 seconds: the text for people shows this as "3 h 2 min", dropping the last 5 seconds,
    // while the metric keeps the full number.
    s.up_seconds = 3 * 3600 + 125;
    // How many referees this one counts as running, which the summary compares with the number
    // that answered.
    s.referees = 2;
    s.partitions = std::move(partitions);
    s.accepted_presses = 40;
    s.accepted_seats = 2;
    s.refused = {{"not your turn", 3}, {"wrong seat secret", 1}};
    s.lost_appends = 1;
    s.removed_games = 4;
    s.games_cached = 12;
    // 12u << 20 is 12582912 bytes, printed as 12 MiB; the limit below is 1073741824 bytes, printed
    // as 1024 MiB.
    s.store_used = 12u << 20;
    s.store_limit = 1u << 30;
    return s;
}

// With ODD this covers the 16 partitions, 0 to 15, once each. ODD also serves as the expected list
// of unserved partitions when only the holder of EVEN answers.
const std::vector<int> EVEN = {0, 2, 4, 6, 8, 10, 12, 14};
const std::vector<int> ODD = {1, 3, 5, 7, 9, 11, 13, 15};

TEST(RefereeStatus, GoesOverTheWireUnchanged) {
    RefereeStatus s = referee("0123456789abcdef", EVEN);
    // The maker leaves room at its default, true on the wire, so only a decoder that really reads
    // the field gives false back.
    s.room = false;
    const auto back = decode_status(encode_status(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    const RefereeStatus fresh = referee("fedcba9876543210", {});
    // Comparing the optional itself with a status needs no dereference: a failed decode is simply
    // unequal.
    EXPECT_EQ(decode_status(encode_status(fresh)), fresh) << "a referee judging no partition yet";
}

TEST(RefereeStatus, KeepsAtMostSoManyReasons) {
    RefereeStatus s = referee("0123456789abcdef", EVEN);
    // These 100 distinct reasons join the two already there, 102 in all. The encoder has to do the
    // cutting, since the decoder refuses a list that is too long, as the 40 reasons in the next
    // test show.
    for (int i = 0; i < 100; ++i) {
        s.refused["reason " + std::to_string(1000 + i)] = 1;
    }
    const auto back = decode_status(encode_status(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->refused.size(), MAX_REASONS);
}

TEST(RefereeStatus, RefusesWhatNoRefereeSends) {
    const std::string good = encode_status(referee("0123456789abcdef", EVEN));
    // If the unchanged answer did not decode, every refusal below would pass without proving
    // anything.
    ASSERT_TRUE(decode_status(good));
    // Each case changes one thing in the good answer.
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        // A fragment that is not found would leave the answer good and the case meaningless, so it
        // is reported by name. ASSERT_NE cannot stand here, because it returns no value and this
        // lambda must return a string.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The fragments match the encoder's exact output, without spaces and with partitions in
    // ascending order; a change of layout there breaks these cases first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"v\":1,"},
        {"an array", "[1,2]"},
        {"no version", with("\"v\":1", "\"w\":1")},
        {"another version", with("\"v\":1", "\"v\":2")},
        {"an empty name", with("\"0123456789abcdef\"", "\"\"")},
        {"a name too long", with("\"0123456789abcdef\"", "\"" + std::string(201, 'a') + "\"")},
        {"a negative count", with("\"accepted_presses\":40", "\"accepted_presses\":-40")},
        {"a count as text", with("\"accepted_presses\":40", "\"accepted_presses\":\"40\"")},
        {"a fractional count", with("\"store_used\":12582912", "\"store_used\":1.5")},
        {"no referees", with("\"referees\":2", "\"referees\":0")},
        {"room not a truth", with("\"room\":true", "\"room\":1")},
        {"a partition past the last", with("[0,2,4", "[16,2,4")},
        {"a negative partition", with("[0,2,4", "[-1,2,4")},
        {"a partition twice", with("[0,2,4", "[0,0,4")},
        {"partitions not a list", with("[0,2,4,6,8,10,12,14]", "\"0 2 4\"")},
        {"a reason's count as text", with("\"not your turn\":3", "\"not your turn\":\"3\"")},
        {"an empty reason", with("\"not your turn\":3", "\"\":3")},
        {"a missing field", with("\"lost_appends\":1,", "")},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(decode_status(text)) << what << ": " << text;
    }
    std::string many = "{";
    // The keys "0" to "39" differ, so none merge when the object is parsed. The closing brace is
    // added only where the text is used.
    for (int i = 0; i < 40; ++i) {
        many += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    }
    EXPECT_FALSE(decode_status(with("{\"not your turn\":3,\"wrong seat secret\":1}", many + "}")))
        << "more reasons than a referee sends";
}

TEST(RefereeStatus, SummaryNamesWhatIsWrong) {
    RefereeStatus full = referee("aaaaaaaaaaaaaaaa", EVEN);
    full.room = false;
    RefereeStatus alone = referee("bbbbbbbbbbbbbbbb", ODD);
    // The two answers then disagree, 2 running against 3, and the higher count is enough to report
    // a silent referee.
    alone.referees = 3;
    struct Case {
        const char* what;
        std::vector<RefereeStatus> answers;
        bool ok;
        std::vector<int> unserved;
        std::vector<std::string> problems;
    };
    // Problems are compared whole and in order: unserved partitions come before silent referees.
    // When nobody answers, all 16 partitions are unserved, yet "no referee answered" is the only
    // problem given.
    const std::vector<Case> cases = {
        {"none answered",
         {},
         false,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {"no referee answered"}},
        {"two sharing all",
         {referee("aaaaaaaaaaaaaaaa", EVEN), referee("bbbbbbbbbbbbbbbb", ODD)},
         true,
         {},
         {}},
        {"one of two gone",
         {referee("aaaaaaaaaaaaaaaa", EVEN)},
         false,
         ODD,
         {"no referee judges the games of partitions 1 3 5 7 9 11 13 15",
          "2 referees are running but only 1 answered"}},
        {"a full store",
         {full, referee("bbbbbbbbbbbbbbbb", ODD)},
         false,
         {},
         {"referee aaaaaaaaaaaaaaaa refuses new games: the store is nearly full"}},
        {"a third heard but silent",
         {referee("aaaaaaaaaaaaaaaa", EVEN), alone},
         false,
         {},
         {"3 referees are running but only 2 answered"}},
    };
    for (const Case& c : cases) {
        const StatusSummary summary = summarize(c.answers);
        EXPECT_EQ(summary.ok, c.ok) << c.what;
        EXPECT_EQ(summary.unserved, c.unserved) << c.what;
        EXPECT_EQ(summary.problems, c.problems) << c.what;
    }
}

TEST(RefereeStatus, TextForPeople) {
    RefereeStatus b = referee("bbbbbbbbbbbbbbbb", ODD);
    b.refused.clear();
    b.up_seconds = 42;
    // Both referees report 12 MiB used and the first line still says 12, not 24: the store's
    // figures are not added up, whereas the partitions are, 8 and 8 making 16.
    EXPECT_EQ(
        status_text({referee("aaaaaaaaaaaaaaaa", EVEN), b}),
        "2 referees answered; 16 of 16 partitions judged; store 12 MiB of 1024 MiB\n"
        "referee aaaaaaaaaaaaaaaa on nats://127.0.0.1:4222, up 3 h 2 min: partitions 0 2 4 6 "
        "8 10 12 14 (8 held), 12 games cached\n"
        "  accepted 40 presses, 2 seats; refused 3 not your turn, 1 wrong seat secret; lost 1 "
        "appends; removed 4 games\n"
        "referee bbbbbbbbbbbbbbbb on nats://127.0.0.1:4222, up 42 s: partitions 1 3 5 7 9 11 "
        "13 15 (8 held), 12 games cached\n"
        "  accepted 40 presses, 2 seats; refused none; lost 1 appends; removed 4 games\n"
        "status: ok\n");
    EXPECT_EQ(status_text({}), "status: not ok: no referee answered\n");
}

// Every line is a comment or one sample, `name{labels} value`, and every sample's family has its
// HELP and TYPE before it.
void expect_exposition_format(const std::string& text) {
    // Inside a label value a quote or backslash passes only as part of a backslash pair, and a raw
    // line break never does. Values must be unsigned whole numbers.
    static const std::regex sample(
        R"(([a-z_]+)(\{[a-z_]+="([^"\\\n]|\\.)*"(,[a-z_]+="([^"\\\n]|\\.)*")*\})? [0-9]+)");
    static const std::regex comment(R"(# (HELP [a-z_]+ .+|TYPE [a-z_]+ (gauge|counter)))");
    std::istringstream lines(text);
    std::string typed;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line.rfind("# TYPE ", 0) == 0) {
            // 7 is the length of "# TYPE ", so the name runs from there to the next space: "# TYPE
            // quillane_referees gauge" gives "quillane_referees".
            typed = line.substr(7, line.find(' ', 7) - 7);
        }
        // An empty line is caught as well: line[0] is then the terminating null, so the line goes
        // to the sample branch and fails to match.
        if (line[0] == '#') {
            EXPECT_TRUE(std::regex_match(line, comment)) << line;
        } else {
            ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
            // Only the latest TYPE is remembered, so a family's samples must follow their own TYPE
            // line before another family begins.
            EXPECT_EQ(m[1].str(), typed) << "a sample outside its family: " << line;
        }
    }
    // getline gives the same last line with or without its line break, so the final one needs its
    // own check.
    EXPECT_EQ(text.back(), '\n');
}

TEST(RefereeStatus, PrometheusTextFormat) {
    RefereeStatus odd = referee("bbbbbbbbbbbbbbbb", ODD);
    odd.room = false;
    // One reason holds the three characters that must be escaped in a label value: the quote, the
    // backslash and the line break.
    odd.refused = {{"a \"quoted\" \\ reason\nover two lines", 7}};
    const std::string text = status_prometheus({referee("aaaaaaaaaaaaaaaa", EVEN), odd});
    expect_exposition_format(text);
    // The line break ending each expected sample pins the whole value: without it, 40 would also
    // be found in 400.
    for (const char* line : {
             "quillane_status_ok 0\n",
             "quillane_referees 2\n",
             "quillane_partitions_unserved 0\n",
             "quillane_accepted_presses_total{referee=\"aaaaaaaaaaaaaaaa\"} 40\n",
             "quillane_accepted_seats_total{referee=\"bbbbbbbbbbbbbbbb\"} 2\n",
             "quillane_lost_appends_total{referee=\"aaaaaaaaaaaaaaaa\"} 1\n",
             "quillane_removed_games_total{referee=\"aaaaaaaaaaaaaaaa\"} 4\n",
             "quillane_games_cached{referee=\"aaaaaaaaaaaaaaaa\"} 12\n",
             "quillane_partitions_held{referee=\"bbbbbbbbbbbbbbbb\"} 8\n",
             "quillane_store_used_bytes{referee=\"aaaaaaaaaaaaaaaa\"} 12582912\n",
             "quillane_store_limit_bytes{referee=\"aaaaaaaaaaaaaaaa\"} 1073741824\n",
             "quillane_store_room{referee=\"aaaaaaaaaaaaaaaa\"} 1\n",
             "quillane_store_room{referee=\"bbbbbbbbbbbbbbbb\"} 0\n",
             "quillane_referee_up_seconds{referee=\"aaaaaaaaaaaaaaaa\"} 10925\n",
             "quillane_refused_total{referee=\"aaaaaaaaaaaaaaaa\",reason=\"not your turn\"} 3\n",
             "quillane_refused_total{referee=\"bbbbbbbbbbbbbbbb\",reason=\"a \\\"quoted\\\" \\\\ "
             "reason\\nover two lines\"} 7\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    }
    // With no answers the text must still be well formed and report 16 unserved partitions and 0
    // referees, not come out empty.
    const std::string none = status_prometheus({});
    expect_exposition_format(none);
    EXPECT_NE(none.find("quillane_partitions_unserved 16\n"), std::string::npos) << none;
    EXPECT_NE(none.find("quillane_referees 0\n"), std::string::npos) << none;
}

}  // namespace
}  // namespace quillane::referee
