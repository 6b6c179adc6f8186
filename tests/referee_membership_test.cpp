// The referees' membership on a clock of the test's: joining, a referee going silent or leaving,
// the handover's timing, and referees that hear each other agreeing on who serves each partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "referee/membership.hpp"

namespace quillane::referee {
namespace {

using std::chrono::milliseconds;

const std::string A = "aaaaaaaaaaaaaaaa";
const std::string B = "bbbbbbbbbbbbbbbb";
const std::string C = "cccccccccccccccc";
// Any moment will do but the clock's zero, which is no moment at all to the membership.
const SteadyClock::time_point T0 = SteadyClock::time_point{} + std::chrono::hours(1);

std::vector<int> all_partitions() {
    std::vector<int> out;
    for (int p = 0; p < online::PARTITIONS; ++p) {
        out.push_back(p);
    }
    return out;
}

std::vector<int> every_other(int first) {
    std::vector<int> out;
    for (int p = first; p < online::PARTITIONS; p += 2) {
        out.push_back(p);
    }
    return out;
}

// Plans and listens on everything the plan says, as the NATS side does when nothing fails.
Membership::Plan serve(Membership& m, SteadyClock::time_point now) {
    Membership::Plan plan = m.plan(now);
    for (const int p : plan.listen) {
        m.listening(p);
    }
    return plan;
}

TEST(Membership, AloneItServesEveryPartitionAndSaysSoOnce) {
    Membership a(A, true);
    const auto plan = serve(a, T0);
    EXPECT_EQ(plan.listen, all_partitions());
    EXPECT_TRUE(plan.release.empty());
    EXPECT_EQ(a.serving(), all_partitions());
    EXPECT_EQ(a.serving_mask(), (1U << online::PARTITIONS) - 1);
    EXPECT_EQ(a.referees(), 1u);
    EXPECT_EQ(a.news(),
              "judging the games of partitions 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 "
              "(of 16), alone");
    EXPECT_EQ(a.news(), std::nullopt);
    EXPECT_TRUE(serve(a, T0 + milliseconds(200)).listen.empty());
    EXPECT_EQ(a.news(), std::nullopt);
}

TEST(Membership, ItSaysItIsAliveEveryHeartbeat) {
    Membership a(A, true);
    EXPECT_TRUE(a.beat(T0));
    EXPECT_EQ(a.next_beat(), T0 + HEARTBEAT);
    EXPECT_FALSE(a.beat(T0 + HEARTBEAT - milliseconds(1)));
    EXPECT_TRUE(a.beat(T0 + HEARTBEAT));
    // A late beat is due a heartbeat after it was said, not after it was due.
    EXPECT_TRUE(a.beat(T0 + 5 * HEARTBEAT));
    EXPECT_EQ(a.next_beat(), T0 + 6 * HEARTBEAT);
    EXPECT_EQ(heartbeat(A, false), A);
    EXPECT_EQ(heartbeat(A, true), A + " leaving");
}

// A referee joining takes its share only once the other has let it go, HANDOVER after hearing it.
TEST(Membership, ANewRefereeGetsItsShareAfterTheHandover) {
    Membership a(A, true);
    serve(a, T0);
    a.news();
    EXPECT_TRUE(a.hear(B, T0));
    EXPECT_FALSE(a.hear(B, T0 + milliseconds(10)));  // known already
    EXPECT_EQ(a.referees(), 2u);
    for (auto t = T0; t < T0 + HANDOVER; t += milliseconds(100)) {
        a.hear(B, t);
        const auto plan = serve(a, t);
        EXPECT_TRUE(plan.listen.empty());
        EXPECT_TRUE(plan.release.empty()) << "let go too early";
        EXPECT_EQ(a.serving(), all_partitions());
    }
    a.hear(B, T0 + HANDOVER);
    const auto plan = serve(a, T0 + HANDOVER);
    EXPECT_EQ(plan.release, every_other(1));
    EXPECT_EQ(a.serving(), every_other(0));
    EXPECT_EQ(a.news(),
              "judging the games of partitions 0 2 4 6 8 10 12 14 (of 16), with 1 other "
              "referee");
    // Let go once.
    EXPECT_TRUE(serve(a, T0 + HANDOVER + milliseconds(100)).release.empty());
}

// Heard last at T, a referee is taken for alive until PRESUMED_GONE after, then its partitions are
// taken at once (no handover: nobody serves them).
TEST(Membership, ARefereeGoneSilentIsTakenOverAfterPresumedGone) {
    Membership a(A, true);
    a.hear(B, T0);
    serve(a, T0);
    EXPECT_EQ(a.serving(), every_other(0));
    const auto last_heard = T0 + milliseconds(400);
    a.hear(B, last_heard);
    EXPECT_TRUE(serve(a, last_heard + PRESUMED_GONE).listen.empty());
    EXPECT_EQ(a.referees(), 2u);
    const auto plan = serve(a, last_heard + PRESUMED_GONE + milliseconds(1));
    EXPECT_EQ(plan.listen, every_other(1));
    EXPECT_EQ(a.referees(), 1u);
    EXPECT_EQ(a.serving(), all_partitions());
    a.news();
    // Heard again, it is a new referee: a handover again.
    EXPECT_TRUE(a.hear(B, last_heard + 2 * PRESUMED_GONE));
}

TEST(Membership, ARefereeLeavingIsTakenOverAtOnce) {
    Membership a(A, true);
    a.hear(B, T0);
    a.hear(C, T0);
    serve(a, T0);
    EXPECT_EQ(a.serving().size(), 6u);  // 16 among three
    EXPECT_TRUE(a.hear(B + " leaving", T0 + milliseconds(50)));
    EXPECT_FALSE(a.hear(B + " leaving", T0 + milliseconds(60)));  // gone already
    EXPECT_FALSE(serve(a, T0 + milliseconds(50)).listen.empty());
    EXPECT_EQ(a.referees(), 2u);
    for (const int p : partitions_for(A, {A, C})) {
        EXPECT_EQ((a.serving_mask() >> p) & 1U, 1U) << "partition " << p;
    }
    // What falls to C now is handed over as usual.
    a.hear(C, T0 + HANDOVER + milliseconds(50));
    serve(a, T0 + HANDOVER + milliseconds(50));
    EXPECT_EQ(a.serving(), partitions_for(A, {A, C}));
}

// A partition whose new owner leaves during the handover stays with the old one, and a handover
// begun again later waits its whole time again.
TEST(Membership, AHandoverCalledOffAndBegunAgainWaitsItsWholeTime) {
    Membership a(A, true);
    serve(a, T0);
    a.hear(B, T0);
    serve(a, T0);
    a.hear(B + " leaving", T0 + milliseconds(500));
    for (auto t = T0 + milliseconds(500); t < T0 + 3 * HANDOVER; t += milliseconds(100)) {
        EXPECT_TRUE(serve(a, t).release.empty());
    }
    EXPECT_EQ(a.serving(), all_partitions());
    const auto again = T0 + 3 * HANDOVER;
    a.hear(B, again);
    serve(a, again);
    a.hear(B, again + HANDOVER - milliseconds(1));
    EXPECT_TRUE(serve(a, again + HANDOVER - milliseconds(1)).release.empty());
    a.hear(B, again + HANDOVER);
    EXPECT_EQ(serve(a, again + HANDOVER).release, every_other(1));
}

TEST(Membership, APartitionNotListenedOnIsInTheNextPlanAgain) {
    Membership a(A, true);
    const auto first = a.plan(T0);
    ASSERT_EQ(first.listen, all_partitions());
    for (int p = 0; p < 8; ++p) {
        a.listening(p);
    }
    EXPECT_EQ(a.news(), "judging the games of partitions 0 1 2 3 4 5 6 7 (of 16), alone");
    const auto second = a.plan(T0 + milliseconds(200));
    EXPECT_EQ(second.listen, std::vector<int>({8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(Membership, WhatIsNotAnotherRefereesWordIsLetBe) {
    Membership a(A, true);
    const std::vector<std::string> words = {
        A,                                  // its own
        A + " leaving",                     // its own
        "",                                 // nothing
        "AAAAAAAAAAAAAAAA",                 // not lowercase
        "bbbbbbbbbbbbbbb",                  // too short
        "bbbbbbbbbbbbbbbbb",                // too long
        "gggggggggggggggg",                 // not hex
        " bbbbbbbbbbbbbbbb",                // not at the start
        "bbbbbbbbbbbbbbbb leaving",         // leaving, never heard
        std::string(1000, 'b') + " hello",  // long
    };
    for (const auto& word : words) {
        EXPECT_FALSE(a.hear(word, T0)) << word;
    }
    EXPECT_EQ(a.referees(), 1u);
    serve(a, T0);
    EXPECT_EQ(a.serving(), all_partitions());
}

// Not sharing, a referee judges every game whatever it hears.
TEST(Membership, NotSharingItServesEveryPartitionWhateverItHears) {
    Membership a(A, false);
    EXPECT_FALSE(a.hear(B, T0));
    for (auto t = T0; t < T0 + 3 * HANDOVER; t += milliseconds(100)) {
        a.hear(B, t);
        EXPECT_TRUE(serve(a, t).release.empty());
    }
    EXPECT_EQ(a.serving(), all_partitions());
    EXPECT_EQ(a.news(),
              "judging the games of partitions 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 "
              "(of 16), alone");
}

// Referees that hear each other's heartbeats, on one clock in steps, as the NATS side runs them: a
// referee starting says it is alive and listens two heartbeats before it serves; one stopping says
// it leaves; one killed says nothing.
class Referees {
public:
    static constexpr auto STEP = milliseconds(50);

    void start(const std::string& name) {
        auto r = std::make_unique<Running>(Running{Membership(name, true), now_ + 2 * HEARTBEAT});
        if (r->membership.beat(now_)) {
            tell_others(*r, name);
        }
        running_.push_back(std::move(r));
    }
    void stop(const std::string& name) {
        auto& r = find(name);
        tell_others(r, heartbeat(name, true));
        r.alive = false;
    }
    void kill(const std::string& name) { find(name).alive = false; }

    // One step of the clock: each live referee beats when due and then serves, once started.
    void step() {
        now_ += STEP;
        for (auto& r : running_) {
            if (r->alive && r->membership.beat(now_)) {
                tell_others(*r, r->membership.name());
            }
        }
        for (auto& r : running_) {
            if (r->alive && now_ >= r->serving_from) {
                serve(r->membership, now_);
            }
        }
    }
    void run_for(std::chrono::milliseconds time) {
        for (auto end = now_ + time; now_ < end;) {
            step();
        }
    }

    // How many live referees serve each partition.
    std::vector<int> servers() const {
        std::vector<int> count(online::PARTITIONS, 0);
        for (const auto& r : running_) {
            if (r->alive) {
                for (const int p : r->membership.serving()) {
                    count[static_cast<std::size_t>(p)] += 1;
                }
            }
        }
        return count;
    }
    bool every_partition_served() const {
        const auto count = servers();
        return std::all_of(count.begin(), count.end(), [](int n) { return n >= 1; });
    }
    bool each_served_once() const {
        const auto count = servers();
        return std::all_of(count.begin(), count.end(), [](int n) { return n == 1; });
    }
    Membership& operator[](const std::string& name) { return find(name).membership; }

private:
    struct Running {
        Membership membership;
        SteadyClock::time_point serving_from;
        bool alive = true;
    };
    Running& find(const std::string& name) {
        for (auto& r : running_) {
            if (r->membership.name() == name) {
                return *r;
            }
        }
        throw std::logic_error("no referee " + name);
    }
    void tell_others(const Running& from, const std::string& text) {
        for (auto& r : running_) {
            if (r.get() != &from && r->alive) {
                r->membership.hear(text, now_);
            }
        }
    }
    SteadyClock::time_point now_ = T0;
    std::vector<std::unique_ptr<Running>> running_;
};

TEST(Membership, TwoRefereesAgreeAndNoPartitionIsLeftUnservedMeanwhile) {
    Referees referees;
    referees.start(A);
    referees.run_for(milliseconds(500));
    EXPECT_TRUE(referees.each_served_once());
    referees.start(B);
    for (int i = 0; i < 60; ++i) {
        referees.step();
        ASSERT_TRUE(referees.every_partition_served()) << "step " << i;
    }
    EXPECT_TRUE(referees.each_served_once());
    EXPECT_EQ(referees[A].serving(), every_other(0));
    EXPECT_EQ(referees[B].serving(), every_other(1));
    EXPECT_EQ(referees[A].news(),
              "judging the games of partitions 0 2 4 6 8 10 12 14 (of 16), "
              "with 1 other referee");
    EXPECT_EQ(referees[B].referees(), 2u);
    // B stops, saying so: A serves everything again, with no gap.
    referees.stop(B);
    referees.step();
    EXPECT_EQ(referees[A].serving(), all_partitions());
    EXPECT_EQ(referees[A].referees(), 1u);
}

TEST(Membership, ThreeRefereesShareAndTheKilledOnesPartitionsAreTakenOver) {
    Referees referees;
    for (const auto& name : {C, A, B}) {
        referees.start(name);
        referees.run_for(milliseconds(300));
    }
    referees.run_for(HANDOVER + milliseconds(500));
    ASSERT_TRUE(referees.each_served_once());
    for (const auto& name : {A, B, C}) {
        EXPECT_EQ(referees[name].serving(), partitions_for(name, {A, B, C})) << name;
        EXPECT_EQ(referees[name].referees(), 3u);
    }
    referees.kill(C);
    // Unserved until the others give up on it, and no longer; then what falls to each other is
    // handed over.
    referees.run_for(PRESUMED_GONE + HEARTBEAT + Referees::STEP);
    EXPECT_TRUE(referees.every_partition_served());
    referees.run_for(HANDOVER + Referees::STEP);
    EXPECT_TRUE(referees.each_served_once());
    EXPECT_EQ(referees[A].serving(), partitions_for(A, {A, B}));
    EXPECT_EQ(referees[B].serving(), partitions_for(B, {A, B}));
    EXPECT_EQ(referees[A].referees(), 2u);
}

// Every referee works out the same sharing from the names it has heard, in whatever order.
TEST(Partitions, EachGoesToExactlyOneOfTheLiveReferees) {
    std::mt19937 shuffle(7);
    for (const std::size_t count : {1u, 2u, 3u, 5u, 16u, 20u}) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(online::new_secret().substr(0, 16));
        }
        std::vector<int> owner(online::PARTITIONS, -1);
        std::vector<std::size_t> served(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::string> heard = names;
            std::shuffle(heard.begin(), heard.end(), shuffle);
            for (const int p : partitions_for(names[i], heard)) {
                ASSERT_GE(p, 0);
                ASSERT_LT(p, online::PARTITIONS);
                EXPECT_EQ(owner[static_cast<std::size_t>(p)], -1) << "partition " << p << " twice";
                owner[static_cast<std::size_t>(p)] = static_cast<int>(i);
                served[i] += 1;
            }
        }
        for (int p = 0; p < online::PARTITIONS; ++p) {
            EXPECT_NE(owner[static_cast<std::size_t>(p)], -1) << "partition " << p << " unserved";
        }
        const auto [least, most] = std::minmax_element(served.begin(), served.end());
        EXPECT_LE(*most - *least, 1u) << count << " referees";
    }
    EXPECT_TRUE(partitions_for("0123456789abcdef", {"fedcba9876543210"}).empty());
}

}  // namespace
}  // namespace quillane::referee
