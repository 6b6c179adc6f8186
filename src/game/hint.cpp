// Hints at the window: the engine's advice for the side to move, drawn over the board and said.
#include "game/hint.hpp"

#include <map>
#include <ostream>

#include "game/computer.hpp"
#include "game/layout.hpp"
#include "game/text.hpp"

namespace quillane {
namespace {

constexpr Color SUGGESTED{30, 140, 60};  // rings around what the hint would press
constexpr Color THREAT{200, 30, 30};     // strokes through the lines the other side could win
constexpr Color INK{255, 255, 255};
constexpr Color PANEL_BACK{40, 30, 10};

// The square a ring goes around: a cell just outside its stone, inside the keyboard's ring; a
// button with a small gap, as the keyboard's ring surrounds it.
Rect target(engine::Press press) {
    if (engine::is_cell(press)) {
        const int c = static_cast<int>(press);
        const Position centre = cell_centre(c / ROWS, c % ROWS);
        constexpr int half = dis_to_cen - 10;
        return {static_cast<int>(centre.x) - half, static_cast<int>(centre.y) - half, 2 * half,
                2 * half};
    }
    const Rect& button = state.buttons.at(static_cast<std::size_t>(button_of(press).value_or(3)));
    constexpr int gap = 6;
    return {button.left - gap, button.top - gap, button.width + 2 * gap, button.height + 2 * gap};
}

void ring(const Rect& r) {
    const int right = r.left + r.width;
    const int bottom = r.top + r.height;
    constexpr int width = 4;
    platform->draw_line(SUGGESTED, r.left, r.top, right, r.top, width);
    platform->draw_line(SUGGESTED, r.left, bottom, right, bottom, width);
    platform->draw_line(SUGGESTED, r.left, r.top, r.left, bottom, width);
    platform->draw_line(SUGGESTED, right, r.top, right, bottom, width);
}

}  // namespace

engine::TurnState engine_turn(const GameState& s) {
    const engine::Mode mode = s.mode == "neutral"  ? engine::Mode::neutral
                              : s.mode == "remove" ? engine::Mode::remove
                                                   : engine::Mode::both;
    return {mode, s.max_moves, s.buttons_locked};
}

HintLayer::HintLayer(const Autoplayer* computer, std::ostream& out)
    : computer_(computer), out_(out) {}

void HintLayer::begin(const StackArray& stack_array) {
    board_ = &stack_array;
    words_.reset();
}

bool HintLayer::take(const Event& event) {
    if (event.kind != EventKind::key) {
        return false;
    }
    if (event.key == Key::escape && words_) {
        words_.reset();
        return true;
    }
    if (event.key != Key::letter || event.letter != 'h') {
        return false;
    }
    if (words_) {
        words_.reset();
    } else if (board_ && state.run && !(computer_ && computer_->has_turn())) {
        show();
    }
    return true;
}

void HintLayer::show() {
    const engine::Stone mover = state.x_turn ? engine::Stone::black : engine::Stone::white;
    const engine::Board board = engine_board(*board_);
    const engine::TurnState turn = engine_turn(state);
    advice_ = engine::advise(board, mover, turn);
    words_ = engine::advice_words(board, mover, turn, advice_);
    out_ << "hint: " << *words_ << std::endl;
    platform->announce(*words_, false);
}

void HintLayer::after_press() {
    words_.reset();
}

void HintLayer::draw() {
    if (!words_) {
        return;
    }
    for (const int line : advice_.threats) {
        const unsigned cells = engine::LINES[line];
        const int first = __builtin_ctz(cells);
        const int last = 31 - __builtin_clz(cells);
        const Position from = cell_centre(first / ROWS, first % ROWS);
        const Position to = cell_centre(last / ROWS, last % ROWS);
        platform->draw_line(THREAT, static_cast<int>(from.x), static_cast<int>(from.y),
                            static_cast<int>(to.x), static_cast<int>(to.y), 5);
    }
    // Each cell or button the hint presses gets one ring, with the numbers of its presses in
    // order where the window draws words (the page says them instead).
    std::map<engine::Press, std::string> order;
    for (std::size_t i = 0; i < advice_.presses.size(); ++i) {
        std::string& numbers = order[advice_.presses[i]];
        numbers += (numbers.empty() ? "" : ",") + std::to_string(i + 1);
    }
    constexpr int size = 14;
    const bool words_drawn = platform->text_width("1", size) > 0;
    for (const auto& [press, numbers] : order) {
        const Rect r = target(press);
        ring(r);
        if (words_drawn) {
            const int width = platform->text_width(numbers, size) + 8;
            platform->fill_rect(SUGGESTED, r.left, r.top, width, size + 6, 255);
            platform->draw_text(numbers, r.left + 4, r.top + 2, size, INK);
        }
    }
    if (words_drawn) {
        // Above the buttons, in the panel's free top.
        Panel panel;
        panel.x = 6;
        panel.y = 6;
        panel.width = static_cast<int>(GUI_WIDTH) - 12;
        panel.size = 13;
        panel.padding = 6;
        panel.ink = INK;
        panel.back = PANEL_BACK;
        panel.alpha = 230;
        draw_panel(panel, wrap_words(*words_, panel.width - 2 * panel.padding, panel.size));
    }
}

}  // namespace quillane
