// Words laid out in the window: wrapping and panels.
#include "game/text.hpp"

#include "game/state.hpp"

namespace quillane {

// Breaks text into lines by the platform's measure and draws them as a panel. wrap_words and
// draw_panel go through the global platform, which must be set first. draw_panel neither wraps nor
// clips, so its lines must already fit. An empty paragraph still yields an empty line: "a\n" gives
// "a" and "".
std::vector<std::string> wrap_words(const std::string& text, int width, int size) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        const std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        std::string::size_type at = 0;
        while (at <= paragraph.size()) {
            auto blank = paragraph.find(' ', at);
            if (blank == std::string::npos) {
                blank = paragraph.size();
            }
            const std::string word = paragraph.substr(at, blank - at);
            at = blank + 1;
            if (word.empty()) {
                continue;
            }
            const std::string longer = line.empty() ? word : line + " " + word;
            // A line's first word is taken unmeasured. At 10 pixels a character and width 50, "aa
            // bb" fits exactly; adding "cc" makes 80, so "cc" starts the next line.
            if (line.empty() || platform->text_width(longer, size) <= width) {
                line = longer;
            } else {
                lines.push_back(line);
                line = word;
            }
        }
        lines.push_back(line);
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// The fifth is whole-number division: size 16 gives 19 a line, so three lines with padding 8 take
// 16 + 57 = 73.
int panel_height(const Panel& panel, std::size_t lines) {
    return 2 * panel.padding + static_cast<int>(lines) * (panel.size + panel.size / 5);
}

int draw_panel(const Panel& panel, const std::vector<std::string>& lines) {
    const int height = panel_height(panel, lines.size());
    if (panel.alpha > 0) {
        platform->fill_rect(panel.back, panel.x, panel.y, panel.width, height, panel.alpha);
    }
    int y = panel.y + panel.padding;
    for (const std::string& line : lines) {
        platform->draw_text(line, panel.x + panel.padding, y, panel.size, panel.ink);
        // This step must match panel_height, or the words drift off their background.
        y += panel.size + panel.size / 5;
    }
    return height;
}

}  // namespace quillane
