// How to play: the words, and the panel that shows them over the board.
#include "game/help.hpp"

#include "game/layout.hpp"
#include "game/state.hpp"
#include "game/text.hpp"

namespace quillane {

// Holds the rules text as one list of paragraphs that is used twice: take() speaks it when the
// help key opens the panel, and draw() paints it while shown_ is set. The first paragraph serves
// as the title. In the others a leading bullet sets the indent, and the last character decides how
// speech joins them, so edited words must keep those forms.
const std::vector<std::string>& how_to_play() {
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> words = {
        "How to play",
        "Four tops of your colour in a row, column or diagonal win. Stones pile up; only the top "
        "stone of a cell shows and counts. Black moves first.",
        "Your turn is one of three:",
        "• Your stone, then a red one: click a cell, then another. The red stone is not required: "
        "press End turn after your stone if you like.",
        "• 3 red stones: press the button, then up to three cells.",
        "• Remove 2 tops: press the button, then two cells; an empty cell costs nothing. It also "
        "works after your own stone.",
        "Moves left: a turn has 2 (3 red stones: 3). Each stone placed or top taken uses one; at 0 "
        "the out-of-moves sign shows until a button gives moves again. End turn passes at any "
        "time.",
        "A mode button pressed locks the other two until End turn. Before that it starts the "
        "count afresh: your colour's button after your stone gives 2 more moves.",
        "Example: Black clicks b2, presses Black to move again, clicks c2 and then End turn: two "
        "black tops in row 2, no red stone placed.",
        "Keys: arrows move the ring, Enter or Space presses, B reads the board, H shows a hint, F1 "
        "or Esc closes this.",
    };
    return words;
}

bool HelpLayer::take(const Event& event) {
    // Tested before shown_, so the same key both opens and closes the panel.
    if (event.kind == EventKind::key && event.key == Key::help) {
        shown_ = !shown_;
        if (shown_) {
            std::string all;
            for (const std::string& paragraph : how_to_play()) {
                // Paragraphs without closing punctuation gain a full stop, so the title is spoken
                // as "How to play. " and doesn't run into the next sentence.
                all +=
                    paragraph + (paragraph.ends_with(':') || paragraph.ends_with('.') ? " " : ". ");
            }
            platform->say(all);
        }
        return true;
    }
    if (!shown_) {
        return false;
    }
    // Every other key or press while it is shown only closes it.
    if (event.kind == EventKind::mouse_press ||
        (event.kind == EventKind::key &&
         (event.key == Key::escape || event.key == Key::enter || event.key == Key::space))) {
        shown_ = false;
    }
    // The closing press is taken too; otherwise the click that hides the panel would also play on
    // the board.
    return true;
}

void HelpLayer::draw() {
    if (!shown_) {
        return;
    }
    constexpr int margin = 18;
    constexpr int title_size = 24;
    constexpr int size = 15;
    // Whole-number division: 15 + 3 = 18 pixels per line.
    constexpr int line = size + size / 4;
    constexpr Color ink{255, 255, 255};
    platform->fill_rect({30, 22, 8}, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, 235);
    const auto& words = how_to_play();
    int y = margin;
    platform->draw_text(words.front(), margin, y, title_size, {255, 220, 110});
    // Body text starts at 18 + 24 + 10 = 52.
    y += title_size + 10;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // A list item's lines after the first line up under its text, past the bullet.
        const bool item = words[i].starts_with("•");
        const int indent = item ? platform->text_width("• ", size) : 0;
        bool first = true;
        // The indent comes off the wrapping width for all of an item's lines, so the shifted ones
        // still end within the right margin.
        for (const std::string& text :
             wrap_words(words[i], WINDOW_WIDTH - 2 * margin - indent, size)) {
            platform->draw_text(text, margin + (first ? 0 : indent), y, size, ink);
            y += line;
            first = false;
        }
        y += size / 2;
    }
}

}  // namespace quillane
