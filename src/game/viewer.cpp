// The viewer: the window's own rules replay the record's entries onto a fresh board, so each step
// is drawn exactly as the game drew it.
#include "game/viewer.hpp"

#include <iostream>
#include <memory>
#include <streambuf>

#include "engine/advice.hpp"
#include "game/computer.hpp"
#include "game/layout.hpp"
#include "game/rules.hpp"
#include "game/state.hpp"
#include "game/text.hpp"

namespace quillane {
namespace {

// Standard output left unwritten while it lives: the rules print a line for each button pressed,
// and a step back replays every press before it.
class QuietOutput {
public:
    QuietOutput() : saved_(std::cout.rdbuf(&nothing_)) {}
    ~QuietOutput() {
        std::cout.rdbuf(saved_);
        std::cout.clear();
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    class Nothing final : public std::streambuf {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    Nothing nothing_;
    std::streambuf* saved_;
};

std::string capitalised(const char* word) {
    std::string out = word;
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// The board at one step: the window's stacks and state after the first `at` entries.
struct Board {
    StackArray stacks;
    CoordArray centres{};
    engine::Match match;
    std::size_t at = 0;

    void restart() {
        auto [s, c] = new_game();
        stacks = std::move(s);
        centres = c;
        match = {};
        at = 0;
    }
    // One entry more, through the window's rules (an act through what the online game does).
    void apply(const engine::Entry& entry) {
        match.add(entry);
        ++at;
        if (entry.is_act) {
            if (entry.act == engine::Act::resign) {
                win_game(entry.seat == engine::Stone::black ? "white" : "black");
            } else if (entry.act == engine::Act::accept) {
                state.run = false;
                state.winImage = nullptr;
            }
            return;
        }
        platform->hold_pointer(press_position(entry.press, centres));
        click(stacks, centres);
        check_win(stacks);
        platform->hold_pointer(std::nullopt);
    }
    void go_to(std::size_t step, const std::vector<engine::Entry>& entries) {
        if (step < at) {
            restart();
        }
        while (at < step && at < entries.size()) {
            apply(entries[at]);
        }
    }
};

}  // namespace

RecordSource::RecordSource(const engine::ReadRecord& record, std::string name)
    : entries_(record.entries) {
    lines_.push_back("Replay of " + name);
    // Who played, when it says more than that two people did.
    const auto plain = [](const std::string& who) {
        return who == "player" || who == "player online";
    };
    if (!plain(record.header.black) || !plain(record.header.white)) {
        lines_.push_back("Black: " + record.header.black + ", White: " + record.header.white);
    }
    if (!record.error.empty()) {
        lines_.push_back("Stops at " + record.error);
    }
}

std::vector<engine::Entry> RecordSource::take() {
    return std::exchange(entries_, {});
}

std::vector<std::string> RecordSource::lines() {
    return lines_;
}

std::string entry_words(const engine::Entry& entry, engine::Stone mover) {
    if (entry.is_act) {
        const std::string who = capitalised(engine::colour_name(entry.seat));
        switch (entry.act) {
            case engine::Act::resign:
                return who + " resigned";
            case engine::Act::offer:
                return who + " offers a draw";
            case engine::Act::accept:
                return who + " accepts the draw";
            case engine::Act::decline:
                return who + " declines";
            case engine::Act::rematch:
                return who + " asks for a rematch";
        }
    }
    std::string what;
    switch (entry.press) {
        case engine::Press::colour:
            what = "own colour";
            break;
        case engine::Press::neutral:
            what = "3 red stones";
            break;
        case engine::Press::remove:
            what = "Remove 2 tops";
            break;
        case engine::Press::end_turn:
            what = "End turn";
            break;
        case engine::Press::elsewhere:
            what = "a press on nothing";
            break;
        default:
            what = engine::press_name(entry.press);
    }
    return capitalised(engine::colour_name(mover)) + ": " + what;
}

std::size_t Steps::after_key(std::size_t at, const Event& key) const {
    const std::size_t end = entries_.size();
    // A turn starts after an End turn.
    const auto starts_turn = [this](std::size_t step) {
        return step == 0 ||
               (!entries_[step - 1].is_act && entries_[step - 1].press == engine::Press::end_turn);
    };
    switch (key.key) {
        case Key::left:
            return at > 0 ? at - 1 : 0;
        case Key::right:
            return at < end ? at + 1 : end;
        case Key::up: {
            std::size_t step = at > 0 ? at - 1 : 0;
            while (step > 0 && !starts_turn(step)) {
                --step;
            }
            return step;
        }
        case Key::down: {
            std::size_t step = at < end ? at + 1 : end;
            while (step < end && !starts_turn(step)) {
                ++step;
            }
            return step;
        }
        case Key::letter:
            return key.letter == 's' ? 0 : key.letter == 'e' ? end : at;
        default:
            return at;
    }
}

void say_resigned_on_picture(engine::Stone resigned) {
    // The band of the picture that holds its last words, on the picture's own dark brown, and
    // the words in the picture's gold. A platform that draws no text leaves the band plain.
    constexpr Color BROWN{69, 53, 37};
    constexpr int HALF_WIDTH = 90;
    constexpr int TOP = 94;  // below the picture's centre
    constexpr int HEIGHT = 25;
    constexpr int SIZE = 18;
    const int x = static_cast<int>(center_x);
    const int y = static_cast<int>(center_y) + TOP;
    platform->fill_rect(BROWN, x - HALF_WIDTH, y, 2 * HALF_WIDTH, HEIGHT, 255);
    const std::string words = capitalised(engine::colour_name(resigned)) + " resigned";
    platform->draw_text(words, x - platform->text_width(words, SIZE) / 2, y + (HEIGHT - SIZE) / 2,
                        SIZE, TAN);
}

Review engine_review() {
    // Worked out again only when entries have come since: a watched game grows as it is viewed.
    struct Found {
        std::size_t entries = 0;
        bool known = false;
        std::string words;
        int turn = 0;  // 0: no lapse to mark
    };
    auto found = std::make_shared<Found>();
    return [found](const std::vector<engine::Entry>& entries, std::size_t at) {
        if (!found->known || found->entries != entries.size()) {
            found->entries = entries.size();
            found->known = true;
            found->turn = 0;
            engine::Match match;
            std::vector<engine::Press> presses;
            for (const engine::Entry& entry : entries) {
                if (!match.refusal(entry).empty()) {
                    break;
                }
                match.add(entry);
                if (!entry.is_act) {
                    presses.push_back(entry.press);
                }
            }
            const engine::Ending ending = match.ending();
            if (ending.kind == engine::Ending::Kind::line ||
                ending.kind == engine::Ending::Kind::resigned) {
                const engine::Stone loser = engine::opponent(ending.winner);
                if (const auto lapse = engine::first_lapse(presses, loser)) {
                    found->words = engine::lapse_words(*lapse, loser);
                    found->turn = lapse->turn;
                } else {
                    found->words = capitalised(engine::colour_name(loser)) +
                                   " never left a win within one turn.";
                }
            } else {
                found->words = "Only a game won or resigned has a turn where it was lost.";
            }
        }
        std::vector<std::string> lines{"Review: " + found->words};
        if (found->turn != 0 && at > 0) {
            // The entry shown is in the turn that ends at the End turn after it: count those
            // before.
            int turn = 1;
            for (std::size_t i = 0; i + 1 < at && i < entries.size(); ++i) {
                turn += !entries[i].is_act && entries[i].press == engine::Press::end_turn ? 1 : 0;
            }
            if (turn == found->turn) {
                lines.push_back("\u25B6 This is that turn.");
            }
        }
        return lines;
    };
}

Outcome view(EntrySource& source, RecordKeeper* keeper, const Review& review) {
    const QuietOutput quiet;
    // The viewer's keys are its own: no focus ring over the frames the game showed.
    const bool ring = std::exchange(focus.shown, false);
    Steps steps;
    Board board;
    board.restart();
    bool following = source.live();  // at the latest step, and staying there as entries come
    bool reviewing = false;
    std::string said;
    for (bool open = true; open;) {
        for (const engine::Entry& entry : source.take()) {
            steps.add(entry);
            if (keeper != nullptr) {
                keeper->add(entry);
            }
        }
        // Following, each new entry is a step of its own, one frame each.
        if (following && board.at < steps.size()) {
            board.apply(steps.entries()[board.at]);
        }

        draw_play_frame();
        if (!state.run && state.winImage != nullptr) {
            const Image& picture = *state.winImage;
            platform->draw_picture(picture, static_cast<int>(center_x - picture.width / 2),
                                   static_cast<int>(center_y - picture.height / 2));
            if (const engine::Ending ending = board.match.ending();
                ending.kind == engine::Ending::Kind::resigned) {
                say_resigned_on_picture(engine::opponent(ending.winner));
            }
        }
        std::vector<std::string> lines = source.lines();
        const std::size_t step_line = lines.size();
        if (board.at == 0) {
            lines.push_back("The start: " + std::to_string(steps.size()) + " entries");
        } else {
            // Who made the entry shown: the mover now, unless it ended the turn.
            const engine::Entry& last = steps.entries()[board.at - 1];
            const engine::Stone mover = !last.is_act && last.press == engine::Press::end_turn
                                            ? engine::opponent(board.match.game.mover)
                                            : board.match.game.mover;
            // A rematch asked for by both is agreed by the second.
            const bool agreed =
                last.is_act && last.act == engine::Act::rematch && board.match.acts.rematched();
            lines.push_back(
                std::to_string(board.at) + " of " + std::to_string(steps.size()) + ": " +
                (agreed ? capitalised(engine::colour_name(last.seat)) + " agrees to a rematch"
                        : entry_words(last, mover)));
        }
        if (board.match.acts.over()) {
            lines.push_back("Result: " + engine::result_text(board.match.ending()));
        }
        // Where the page shows its words: the step, and the result at the end.
        std::string step_words = lines[step_line] + ".";
        if (board.match.acts.over()) {
            step_words += " " + lines.back() + ".";
        }
        if (step_words != said) {
            said = step_words;
            platform->announce(said, true);
        }
        lines.push_back("\u2190 \u2192 a press, \u2191 \u2193 a turn, S start, E end");
        Panel panel;
        panel.x = 4;
        panel.y = 6;
        panel.width = static_cast<int>(GUI_WIDTH) - 8;
        panel.size = 15;
        panel.ink = Color{70, 40, 10};
        panel.alpha = 0;
        std::vector<std::string> wrapped;
        for (const std::string& line : lines) {
            for (std::string& w : wrap_words(line, panel.width - 2 * panel.padding, panel.size)) {
                wrapped.push_back(std::move(w));
            }
        }
        draw_panel(panel, wrapped);
        // The review over the foot of the board, where the left column has no room for it.
        if (review && reviewing) {
            Panel below;
            below.x = static_cast<int>(GUI_WIDTH) + 6;
            below.width = static_cast<int>(WIDTH) - 12;
            below.size = 15;
            below.ink = Color{255, 244, 207};
            below.back = Color{40, 26, 8};
            below.alpha = 225;
            std::vector<std::string> review_lines;
            for (const std::string& line : review(steps.entries(), board.at)) {
                for (std::string& w :
                     wrap_words(line, below.width - 2 * below.padding, below.size)) {
                    review_lines.push_back(std::move(w));
                }
            }
            below.y = static_cast<int>(WIDTH) - 6 - panel_height(below, review_lines.size());
            draw_panel(below, review_lines);
        }
        platform->present();

        const bool more = following && board.at < steps.size();
        for (const Event& event : platform->fetch_events(more ? 0 : source.wait_ms())) {
            if (event.kind == EventKind::quit) {
                open = false;
                break;
            }
            if (event.kind != EventKind::key || source.take_key(event)) {
                continue;
            }
            if (event.key == Key::letter && event.letter == 'r' && review) {
                reviewing = !reviewing;
                continue;
            }
            const std::size_t to = steps.after_key(board.at, event);
            if (to != board.at) {
                board.go_to(to, steps.entries());
                following = to == steps.size();
            }
        }
    }
    focus.shown = ring;
    return Outcome::closed;
}

}  // namespace quillane
