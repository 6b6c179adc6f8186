// The referee's counts: its report line since the last one, refusals counted by cause and bounded
// in number, and the totals an operator is told.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "referee/counts.hpp"

namespace quillane::referee {
namespace {

// Each case starts from fresh counts and asks for the report twice: the first call must give the
// line, the second nothing, since reporting uses up what was counted. Parts with nothing to tell
// are left out, and the rest are joined by semicolons.
TEST(Counts, TheReportSaysWhatWasCountedSinceTheLastOne) {
    struct Case {
        const char* what;
        std::function<void(Counts&)> count;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Counts&) {}, ""},
        {"presses and seats",
         [](Counts& c) {
             c.accepted(Kind::propose);
             c.accepted(Kind::propose);
             // Creating and joining both count as seats, hence 2 seats from one of each.
             c.accepted(Kind::create);
             c.accepted(Kind::join);
         },
         "accepted 2 presses, 2 seats"},
        {"acts only when there are some",
         [](Counts& c) {
             // Presses and seats are told even at 0 once anything was accepted, whereas acts
             // appear only when there are some.
             c.accepted(Kind::act);
             c.accepted(Kind::act);
         },
         "accepted 0 presses, 0 seats, 2 acts"},
        {"refusals by reason, in the reasons' order",
         [](Counts& c) {
             // Comes first but is reported last: the order is that of the reasons' text, not of
             // arrival.
             c.refused("wrong seat secret");
             c.refused("not your turn");
             c.refused("not your turn");
         },
         "refused 2 not your turn, 1 wrong seat secret"},
        {"the numbers of a reason left out",
         [](Counts& c) {
             // Reasons that differ only in a number share one entry, so presses 3 and 70 make 2 of
             // the same reason.
             c.refused(online::already_recorded_reason(3));
             c.refused(online::already_recorded_reason(70));
             c.refused(online::out_of_order_reason(8));
             c.refused("not understood: version 2");
             c.refused("not understood: version 99");
         },
         "refused 2 not understood: version, 2 press already in the record, 1 press out of "
         "order"},
        {"everything",
         [](Counts& c) {
             c.accepted(Kind::propose);
             c.refused("busy, try again");
             c.lost_append();
             c.lost_append();
             // Adds the number of games given, where lost_append adds one a call.
             c.removed(3);
         },
         "accepted 1 presses, 0 seats; refused 1 busy, try again; lost 2 appends to another "
         "referee; removed 3 games nobody had played for long"},
        {"races and removals alone",
         [](Counts& c) {
             c.lost_append();
             c.removed(1);
         },
         "lost 1 appends to another referee; removed 1 games nobody had played for long"},
    };
    for (const auto& c : cases) {
        Counts counts;
        c.count(counts);
        EXPECT_EQ(counts.since_last(), c.line) << c.what;
        EXPECT_EQ(counts.since_last(), "") << c.what << ": told twice";
    }
}

TEST(Counts, ALaterReportHasOnlyWhatCameSince) {
    Counts counts;
    counts.accepted(Kind::propose);
    counts.refused("not your turn");
    // Called for its effect alone: it closes the first interval, so the next report starts from
    // here.
    counts.since_last();
    counts.accepted(Kind::propose);
    counts.refused("wrong seat secret");
    EXPECT_EQ(counts.since_last(), "accepted 1 presses, 0 seats; refused 1 wrong seat secret");
    RefereeStatus status;
    // Totals are untouched by reporting: both presses are there, and so is the refusal that the
    // first report had already told.
    counts.add_to(status);
    EXPECT_EQ(status.accepted_presses, 2u);
    EXPECT_EQ(status.refused, (std::map<std::string, std::uint64_t>{{"not your turn", 1},
                                                                    {"wrong seat secret", 1}}));
}

// A sender may make up reasons (a version number of its own, say): past MAX_REASONS they are
// counted together.
TEST(Counts, ReasonsBeyondTheBoundAreCountedTogether) {
    Counts counts;
    // A hundred different reasons: the first MAX_REASONS - 1 get entries of their own and the rest
    // go to "other reasons", which takes the last place. With a bound of 10, that would be 9
    // entries and 91 others.
    for (int i = 0; i < 100; ++i) {
        counts.refused("reason " + std::to_string(i));
    }
    // This reason already has its entry, so it is still counted there after the bound is reached.
    counts.refused("reason 0");
    RefereeStatus status;
    counts.lost_append();
    counts.removed(2);
    counts.accepted(Kind::join);
    counts.add_to(status);
    // Checked before the lookups below, because indexing a map adds a missing key and would change
    // its size.
    EXPECT_EQ(status.refused.size(), MAX_REASONS);
    EXPECT_EQ(status.refused["reason 0"], 2u);
    EXPECT_EQ(status.refused["other reasons"], 100u - (MAX_REASONS - 1));
    EXPECT_EQ(status.lost_appends, 1u);
    EXPECT_EQ(status.removed_games, 2u);
    EXPECT_EQ(status.accepted_seats, 1u);
}

}  // namespace
}  // namespace quillane::referee
