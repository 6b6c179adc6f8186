// Tests for the stone stack: order, emptiness, printing, ownership and depth.
#include "stack/stack.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace quillane {
namespace {

using Stones = Stack<std::string>;

// Empties the caller's stack through the reference and returns the payloads newest first, so a
// test can compare the whole order at once. Pushing "a" then "b" gives {"b", "a"}, and an empty
// stack gives an empty vector.
std::vector<std::string> drain(Stones& stack) {
    std::vector<std::string> out;
    // The condition asks whether pop gave a value, not what the value is, so an empty string on
    // the stack would not end the loop early.
    while (auto top = stack.pop()) {
        out.push_back(*top);
    }
    return out;
}

TEST(Stack, EmptyStackYieldsNothingAndStaysUsable) {
    Stones stack;
    EXPECT_TRUE(stack.is_empty());
    EXPECT_EQ(stack.get_front(), nullptr);
    EXPECT_FALSE(stack.pop());
    EXPECT_FALSE(stack.peek());
    EXPECT_TRUE(stack.is_empty());

    stack.push("red");
    // ASSERT rather than EXPECT, because the next line dereferences the result and must not run
    // when there is none.
    ASSERT_TRUE(stack.peek());
    EXPECT_EQ(*stack.peek(), "red");
}

TEST(Stack, PopsInReverseOrderOfPushes) {
    Stones stack;
    for (const char* s : {"a", "b", "c"}) {
        stack.push(s);
    }
    // The result is compared with the text directly: one that holds nothing is unequal to "c", so
    // the check fails without dereferencing it.
    EXPECT_EQ(stack.peek(), "c");
    EXPECT_EQ(stack.peek(), "c") << "peek must not change the stack";
    EXPECT_EQ(stack.pop(), "c");
    EXPECT_EQ(stack.pop(), "b");
    EXPECT_EQ(stack.pop(), "a");
    EXPECT_FALSE(stack.pop());
    EXPECT_TRUE(stack.is_empty());
}

TEST(Stack, IsEmptyFollowsPushAndPop) {
    Stones stack;
    EXPECT_TRUE(stack.is_empty());
    stack.push("black");
    EXPECT_FALSE(stack.is_empty());
    stack.push("white");
    // Two pushes and one pop leave "black" behind, so the stack must still report that it is not
    // empty.
    stack.pop();
    EXPECT_FALSE(stack.is_empty());
    stack.pop();
    EXPECT_TRUE(stack.is_empty());
}

TEST(Stack, ChainRunsFromNewestToOldest) {
    Stones stack;
    stack.push("a");
    stack.push("b");
    const auto* top = stack.get_front();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->get_data(), "b");
    ASSERT_NE(top->get_next(), nullptr);
    EXPECT_EQ(top->get_next()->get_data(), "a");
    // The oldest stone has no successor; this null marks the end of the chain.
    EXPECT_EQ(top->get_next()->get_next(), nullptr);
}

TEST(Stack, RepeatedPayloadsAreKeptApart) {
    Stones stack;
    for (int i = 0; i < 5; ++i) {
        stack.push("red");
    }
    stack.push("black");
    stack.push("red");
    // Seven pushes must give seven pops: the last "red", then "black", then the first five reds.
    // Merging equal neighbours would shorten the list.
    EXPECT_EQ(drain(stack),
              (std::vector<std::string>{"red", "black", "red", "red", "red", "red", "red"}));
}

TEST(Stack, PrintWritesOneLineAndYieldsTheSameText) {
    struct Case {
        std::vector<std::string> pushes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"a"}, "a "},
        {{"a", "b", "c"}, "c b a "},
        {{"red", "red"}, "red red "},
    };
    for (const auto& c : cases) {
        Stones stack;
        for (const auto& p : c.pushes) {
            stack.push(p);
        }
        // print both returns its text and writes it to standard output, so the capture has to
        // surround the call.
        testing::internal::CaptureStdout();
        const std::string text = stack.print();
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(text, c.text);
        // Only the console copy ends in a newline; the returned text stops at the blank after the
        // last stone.
        EXPECT_EQ(console, c.text + "\n");
        // value_or turns the empty stack's missing top into "", so the case without pushes shares
        // this check.
        EXPECT_EQ(stack.peek().value_or(""), c.pushes.empty() ? "" : c.pushes.back())
            << "print must not change the stack";
    }
}

TEST(Stack, TextFormIsPrint) {
    Stones stack;
    stack.push("white");
    stack.push("red");
    std::ostringstream out;
    testing::internal::CaptureStdout();
    // Streaming has two effects: the text goes to out, and the same text plus a newline goes to
    // standard output.
    out << stack;
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.str(), "red white ");
    EXPECT_EQ(console, "red white \n");
}

TEST(Stack, HoldsAnyPrintablePayload) {
    Stack<int> numbers;
    numbers.push(1);
    numbers.push(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(numbers.print(), "2 1 ");
    // Ends the capture and discards its text, since the returned string was already checked.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(numbers.pop(), 2);
    // A payload that converts to false is still a payload, not "nothing".
    numbers.push(0);
    EXPECT_TRUE(numbers.peek().has_value());
}

TEST(Stack, MovesButDoesNotCopy) {
    // These are checked at compile time, so a stack that becomes copyable, or whose moves may
    // throw, breaks the build.
    static_assert(!std::is_copy_constructible_v<Stones>);
    static_assert(!std::is_copy_assignable_v<Stones>);
    static_assert(std::is_nothrow_move_constructible_v<Stones>);
    static_assert(std::is_nothrow_move_assignable_v<Stones>);

    Stones source;
    source.push("a");
    source.push("b");
    // Remembers the top node's address; finding the same address after the move shows that no node
    // was rebuilt.
    const auto* top = source.get_front();

    Stones moved(std::move(source));
    EXPECT_EQ(moved.get_front(), top) << "moving must hand over the chain, not copy it";
    EXPECT_TRUE(source.is_empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    source.push("c");
    EXPECT_EQ(source.pop(), "c");

    Stones target;
    target.push("old");
    // The target already holds "old", which must be gone afterwards: the drain finds only "b" and
    // "a".
    target = std::move(moved);
    EXPECT_EQ(drain(target), (std::vector<std::string>{"b", "a"}));
}

TEST(Stack, DeepStackIsDestroyedWithoutRecursion) {
    // A million stones would overflow the call stack if each node freed the next one.
    constexpr int depth = 1'000'000;
    {
        // Lives in an inner block so that its destructor frees the whole chain before the second
        // half starts.
        Stones stack;
        for (int i = 0; i < depth; ++i) {
            stack.push("red");
        }
        EXPECT_EQ(stack.peek(), "red");
    }
    Stones reassigned;
    for (int i = 0; i < depth; ++i) {
        reassigned.push("black");
    }
    // Drops the second chain through move assignment instead of at the end of a scope, so this
    // path must cope with the same depth.
    reassigned = Stones{};
    EXPECT_TRUE(reassigned.is_empty());
}

}  // namespace
}  // namespace quillane
