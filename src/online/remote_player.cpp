// The other player of an online game: the record replayed through the rules in order, and the
// person's presses proposed one at a time.
#include "online/remote_player.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "game/computer.hpp"
#include "game/layout.hpp"
#include "game/text.hpp"
#include "online/wire.hpp"

namespace quillane::online {

void Inbox::set_wake(std::function<void()> wake) {
    bool pending = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wake_ = wake;
        pending = !queue_.empty() && wake_;
        woken_ = pending;
    }
    // What arrived before there was anyone to wake is looked at now.
    if (pending) {
        wake();
    }
}

void Inbox::push(Arrival arrival) {
    std::function<void()> wake;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(arrival));
        if (!woken_ && wake_) {
            woken_ = true;
            wake = wake_;
        }
    }
    if (wake) {
        wake();
    }
}

std::vector<Arrival> Inbox::take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    woken_ = false;
    return std::exchange(queue_, {});
}

std::optional<engine::Press> press_at(Position at, const CoordArray& coord_array) {
    for (const Rect& button : state.buttons) {
        if (!button.contains(at)) {
            continue;
        }
        if (button.top == state.BlackButtonY) {
            return engine::Press::colour;
        }
        if (button.top == state.NeutralY) {
            return engine::Press::neutral;
        }
        if (button.top == state.RemoveY) {
            return engine::Press::remove;
        }
        if (button.top == state.EndTurnY) {
            return engine::Press::end_turn;
        }
    }
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < ROWS; ++column) {
            const Position centre = coord_array[row][column];
            if (std::hypot(centre.x - at.x, centre.y - at.y) < dis_to_cen) {
                return engine::cell_press(row * ROWS + column);
            }
        }
    }
    if (state.max_moves <= 0) {
        return engine::Press::elsewhere;
    }
    return std::nullopt;
}

std::string online_caption(const std::string& shown_code, bool me_black, bool connected,
                           bool other_joined, bool other_here) {
    std::string caption = std::string(CAPTION) + " — invite " + shown_code;
    const char* other = me_black ? "White" : "Black";
    if (!connected) {
        caption += " — reconnecting";
    } else if (!other_joined) {
        caption += std::string(" — waiting for ") + other;
    } else if (!other_here) {
        caption += std::string(" — ") + other + " is away";
    }
    return caption;
}

std::vector<std::string> online_status(const std::string& shown_code, bool me_black, bool connected,
                                       bool other_joined, bool other_here, bool my_turn,
                                       const std::string& notice) {
    const std::string me = me_black ? "Black" : "White";
    const std::string other = me_black ? "White" : "Black";
    std::vector<std::string> lines = {"Online: you play " + me, "Invite " + shown_code,
                                      "(C copies the code)"};
    if (!connected) {
        lines.push_back("No connection: reconnecting");
        lines.push_back("Presses are not sent");
    } else if (!other_joined) {
        lines.push_back("Waiting for " + other + " to join");
    } else if (!other_here) {
        lines.push_back(other + " is away");
    } else {
        lines.push_back(my_turn ? "Your turn" : other + "'s turn");
    }
    if (!notice.empty()) {
        lines.push_back(notice);
    }
    return lines;
}

RemotePlayer::RemotePlayer(bool me_black, std::string shown_code, Link& link, Inbox& inbox,
                           Clock clock)
    : me_black_(me_black),
      shown_code_(std::move(shown_code)),
      link_(link),
      inbox_(inbox),
      clock_(std::move(clock)) {
    update_caption();
    ask_history();
}

bool RemotePlayer::my_turn_shown() const {
    return state.run && state.x_turn == me_black_;
}

bool RemotePlayer::has_turn() const {
    // The person's presses are taken (take_press) on their own turn and do nothing on the other's.
    return !my_turn_shown();
}

bool RemotePlayer::take_press(const Event& press, const StackArray&, const CoordArray&) {
    // Without a connection a press would go out later, on a board the player no longer sees as
    // it was: it does nothing, and the window says why.
    if (!connected_) {
        notice_ = "Not sent: no connection";
        platform->announce(notice_ + ".", false);
        return true;
    }
    if (waiting_.size() < MOST_WAITING) {
        waiting_.push_back(press.at ? *press.at : platform->pointer_position());
    }
    return true;
}

bool RemotePlayer::take(const Event& event) {
    if (event.kind == EventKind::key && event.key == Key::letter && event.letter == 'c') {
        platform->copy_text(shown_code_);
        notice_ = "Invite code copied";
        return true;
    }
    return false;
}

void RemotePlayer::draw() {
    Panel panel;
    panel.x = 4;
    panel.y = 6;
    panel.width = static_cast<int>(GUI_WIDTH) - 8;
    panel.size = 15;
    panel.ink = Color{70, 40, 10};
    panel.alpha = 0;
    std::vector<std::string> lines;
    for (const std::string& line : online_status(shown_code_, me_black_, connected_, other_joined_,
                                                 other_here_, my_turn_shown(), notice_)) {
        for (std::string& wrapped : wrap_words(line, panel.width - 2 * panel.padding, panel.size)) {
            lines.push_back(std::move(wrapped));
        }
    }
    draw_panel(panel, lines);
}

void RemotePlayer::ask_history() {
    history_due_ = clock_() + RETRY;
    link_.ask_history(applied_ + 1);
}

void RemotePlayer::send_proposal() {
    proposal_->sent = clock_();
    proposal_->again.reset();
    link_.propose(proposal_->n, proposal_->press);
}

void RemotePlayer::heard(const RecordedPress& press) {
    // Already shown, or already waiting its turn: a duplicate. Far beyond what is shown it cannot
    // be a press of this game's record, which is read from where it stands.
    if (press.n > applied_ && press.n <= applied_ + MOST_AHEAD &&
        static_cast<std::uint64_t>(press.n) <= MAX_PRESSES) {
        ahead_.emplace(press.n, press);
    }
}

void RemotePlayer::distrust(const std::string& what) {
    complaints_.say(what + ": left aside, the game's record is read again");
    ahead_.clear();
    history_due_ = clock_() + RETRY;
}

void RemotePlayer::heard_page(const Arrival& page) {
    // A page of the record is its presses from the one asked for on, numbered in order, within
    // the longest game: anything else did not come from this game's record.
    long expected = page.n;
    for (const RecordedPress& press : page.presses) {
        if (press.n != expected || static_cast<std::uint64_t>(press.n) > MAX_PRESSES) {
            distrust("a page of the record out of order");
            return;
        }
        ++expected;
    }
    for (const RecordedPress& press : page.presses) {
        heard(press);
    }
    other_joined_ = other_joined_ || page.other_joined;
    if (page.more && !page.presses.empty()) {
        history_due_ = clock_() + RETRY;
        link_.ask_history(page.presses.back().n + 1);
    } else {
        history_due_.reset();
    }
}

void RemotePlayer::handle(const Arrival& arrival) {
    switch (arrival.kind) {
        case Arrival::Kind::press:
            heard(arrival.presses.front());
            break;
        case Arrival::Kind::history:
            heard_page(arrival);
            break;
        case Arrival::Kind::joined:
            other_joined_ = true;
            break;
        case Arrival::Kind::accepted:
            // The record's press n is this proposal, whether or not its live copy comes.
            if (proposal_ && proposal_->n == arrival.n) {
                heard({proposal_->n, me_black_, proposal_->press});
            }
            break;
        case Arrival::Kind::refused:
            if (proposal_ && proposal_->n == arrival.n) {
                // Asked to try again (the referee busy, an allowance spent): after a pause, a few
                // times, as the referee asks.
                if (is_try_again(arrival.reason) && proposal_->tries < MOST_TRIES) {
                    proposal_->again = clock_() + AGAIN_AFTER * (1 << (proposal_->tries - 1));
                    break;
                }
                // A retried proposal already in the record comes back with the history; any other
                // refusal means this side was behind: the press is dropped and the record read.
                if (!is_already_recorded(arrival.reason)) {
                    std::cerr << "quillane: press not accepted: " << arrival.reason << std::endl;
                    notice_ = "Not taken: " + arrival.reason;
                    platform->announce(notice_ + ".", false);
                }
                proposal_.reset();
                ask_history();
            }
            break;
        case Arrival::Kind::disconnected:
            connected_ = false;
            // What the person pressed and was not yet sent is dropped: once the connection is
            // back the board is the record's, with no press made on a board no longer shown.
            waiting_.clear();
            break;
        case Arrival::Kind::reconnected:
            connected_ = true;
            notice_.clear();
            ask_history();
            if (proposal_) {
                send_proposal();
            }
            break;
        case Arrival::Kind::presence:
            // Presence is anyone's word: it never says that the other seat was taken, only the
            // record does.
            other_here_ = arrival.here;
            break;
    }
}

void RemotePlayer::update_caption() {
    const std::string caption =
        online_caption(shown_code_, me_black_, connected_, other_joined_, other_here_);
    if (caption != caption_) {
        caption_ = caption;
        platform->set_caption(caption);
    }
}

int RemotePlayer::wait_ms() {
    if (ahead_.count(applied_ + 1) != 0 || (!proposal_ && ahead_.empty() && !waiting_.empty())) {
        return 0;  // a press to show, or one of the person's to judge
    }
    // Requests are sent again only over a connection; while there is none, the reconnection
    // wakes the loop.
    if (!connected_) {
        return WAIT_FOREVER;
    }
    std::optional<std::chrono::steady_clock::time_point> due = history_due_;
    if (proposal_) {
        const auto again = proposal_->again.value_or(proposal_->sent + RETRY);
        due = due ? std::min(*due, again) : again;
    }
    if (!due) {
        return WAIT_FOREVER;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::optional<Position> RemotePlayer::press_due(const StackArray&, const CoordArray& coord_array) {
    for (const Arrival& arrival : inbox_.take()) {
        handle(arrival);
    }
    update_caption();

    // The record, strictly in order: one press a pass, so each shows as it is made. Each is the
    // seat's to move; one that is not cannot be the record's.
    if (const auto next = ahead_.find(applied_ + 1); next != ahead_.end() && state.run) {
        const RecordedPress press = next->second;
        if (press.black != state.x_turn) {
            distrust("a press by the seat not to move");
            return std::nullopt;
        }
        ahead_.erase(next);
        applied_ = press.n;
        if (proposal_ && proposal_->n <= applied_) {
            proposal_.reset();
        }
        return press_position(press.press, coord_array);
    }
    const auto now = clock_();
    // Heard presses beyond a gap: what is missing is read from the record.
    if (!ahead_.empty() && !history_due_) {
        ask_history();
    }
    if (history_due_ && now >= *history_due_ && connected_) {
        ask_history();
    }
    if (proposal_ && connected_ && now >= proposal_->again.value_or(proposal_->sent + RETRY)) {
        proposal_->tries += proposal_->again ? 1 : 0;
        send_proposal();
    }

    // The person's next press, judged against the board as it now stands, once the previous one
    // is in the record.
    while (!proposal_ && ahead_.empty() && !waiting_.empty()) {
        const Position at = waiting_.front();
        waiting_.pop_front();
        if (!my_turn_shown()) {
            continue;
        }
        if (const auto press = press_at(at, coord_array)) {
            proposal_ = Proposal{applied_ + 1, *press, now, 1, std::nullopt};
            notice_.clear();
            send_proposal();
        }
    }
    return std::nullopt;
}

}  // namespace quillane::online
