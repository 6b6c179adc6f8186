// Tests for words laid out in the window: wrapping by the platform's measure, and panels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/text.hpp"
#include "game_fixture.hpp"

namespace quillane::testing {
namespace {

using Text = GameTest;

// The fake platform measures every character as half the size: at size 10, 5 pixels a character.
TEST_F(Text, WrapsAtBlanksWithinTheWidth) {
    const struct {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 100, {""}},
        {"one", 100, {"one"}},
        // "one two" is 7 characters, 35 pixels: fits in 35, not in 34.
        {"one two", 35, {"one two"}},
        {"one two", 34, {"one", "two"}},
        {"one two three four", 45, {"one two", "three", "four"}},
        // A word wider than the whole width still gets a line, alone.
        {"a enormousword b", 20, {"a", "enormousword", "b"}},
        // Runs of blanks count as one; a new line starts a paragraph, an empty one a blank line.
        {"  one   two  ", 100, {"one two"}},
        {"one\ntwo three", 100, {"one", "two three"}},
        {"one\n\ntwo", 100, {"one", "", "two"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_words(c.text, c.width, 10), c.lines) << '"' << c.text << "\" in " << c.width;
    }
}

// A platform that draws no words measures nothing: each paragraph stays one line.
TEST(TextWithoutWords, EveryParagraphIsOneLine) {
    reset_module_state();
    struct NoText final : public Platform {
        bool initialise() override { return true; }
        bool open_window(int, int, const std::string&) override { return true; }
        Image load_image(const std::string&) override { return {}; }
        Image scale_image(const Image& i, int, int) override { return i; }
        void fill(Color) override {}
        void draw_line(Color, int, int, int, int, int) override {}
        void draw_picture(const Image&, int, int) override {}
        void present() override {}
        std::vector<Event> fetch_events(int) override { return {}; }
        Position pointer_position() override { return {}; }
        void hold_pointer(std::optional<Position>) override {}
        void shut_down() override {}
        std::string error() override { return {}; }
    } silent;
    platform = &silent;
    EXPECT_EQ(wrap_words("a long line of words\nand more", 10, 20),
              (std::vector<std::string>{"a long line of words", "and more"}));
    reset_module_state();
}

TEST_F(Text, APanelIsItsBackgroundThenItsLinesDownward) {
    const Panel panel{.x = 20, .y = 30, .width = 200, .size = 10, .padding = 4, .alpha = 180};
    EXPECT_EQ(draw_panel(panel, {"first", "second"}), panel_height(panel, 2));
    // Each line is the size and a fifth of it: 12 pixels.
    EXPECT_EQ(panel_height(panel, 2), 4 + 12 + 12 + 4);
    EXPECT_EQ(fake.log,
              (std::vector<std::string>{"rect 0,0,0 20,30 200x32 a180", "text 24,34 s10 first",
                                        "text 24,46 s10 second"}));
}

}  // namespace
}  // namespace quillane::testing
