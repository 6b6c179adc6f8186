// The other player of an online game: the record replayed through the rules in order, and the
// person's presses proposed one at a time.
#include "online/remote_player.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "game/computer.hpp"
#include "game/layout.hpp"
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
    if (waiting_.size() < MOST_WAITING) {
        waiting_.push_back(press.at ? *press.at : platform->pointer_position());
    }
    return true;
}

void RemotePlayer::ask_history() {
    history_due_ = clock_() + RETRY;
    link_.ask_history(applied_ + 1);
}

void RemotePlayer::send_proposal() {
    proposal_->sent = clock_();
    link_.propose(proposal_->n, proposal_->press);
}

void RemotePlayer::heard(const RecordedPress& press) {
    // Already shown, or already waiting its turn: a duplicate. Far beyond what is shown it cannot
    // be a press of this game's record, which is read from where it stands.
    if (press.n > applied_ && press.n <= applied_ + MOST_AHEAD) {
        ahead_.emplace(press.n, press);
    }
}

void RemotePlayer::handle(const Arrival& arrival) {
    switch (arrival.kind) {
        case Arrival::Kind::press:
            heard(arrival.presses.front());
            break;
        case Arrival::Kind::history:
            for (const RecordedPress& press : arrival.presses) {
                heard(press);
            }
            other_joined_ = other_joined_ || arrival.other_joined;
            if (arrival.more && !arrival.presses.empty()) {
                history_due_ = clock_() + RETRY;
                link_.ask_history(arrival.presses.back().n + 1);
            } else {
                history_due_.reset();
            }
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
                // A retried proposal already in the record comes back with the history; any other
                // refusal means this side was behind: the press is dropped and the record read.
                if (!is_already_recorded(arrival.reason)) {
                    std::cerr << "quillane: press not accepted: " << arrival.reason << std::endl;
                }
                proposal_.reset();
                ask_history();
            }
            break;
        case Arrival::Kind::disconnected:
            connected_ = false;
            break;
        case Arrival::Kind::reconnected:
            connected_ = true;
            ask_history();
            if (proposal_) {
                send_proposal();
            }
            break;
        case Arrival::Kind::presence:
            other_here_ = arrival.here;
            if (arrival.here) {
                other_joined_ = true;
            }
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
        const auto again = proposal_->sent + RETRY;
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

    // The record, strictly in order: one press a pass, so each shows as it is made.
    if (const auto next = ahead_.find(applied_ + 1); next != ahead_.end() && state.run) {
        const RecordedPress press = next->second;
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
    if (proposal_ && connected_ && now >= proposal_->sent + RETRY) {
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
            proposal_ = Proposal{applied_ + 1, *press, now};
            send_proposal();
        }
    }
    return std::nullopt;
}

}  // namespace quillane::online
