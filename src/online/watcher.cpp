// Watching an online game: the record read and followed in order, each entry checked by the rules
// as a player's window checks it, before the viewer shows it.
#include "online/watcher.hpp"

#include <utility>

#include "online/wire/wire.hpp"

namespace quillane::online {

// Entries reach the viewer through take(): it drains the inbox, parks numbered entries in ahead_,
// and applies them to match_ one number after the other, so a gap holds back what follows it. Live
// presses and pages of the record take the same path, and an entry applied before is dropped. When
// one is missing or breaks the rules, the record is asked for again from applied_ + 1, with
// history_due_ saying when. The first page is asked for on construction, through references the
// watcher keeps, so the link and the inbox must outlive it.
Watcher::Watcher(std::string game, std::string watch, Link& link, Inbox& inbox, bool follow,
                 Clock clock)
    : game_(std::move(game)),
      watch_(std::move(watch)),
      link_(link),
      inbox_(inbox),
      follow_(follow),
      clock_(std::move(clock)) {
    ask_history();
}

void Watcher::ask_history() {
    history_due_ = clock_() + RETRY;
    link_.ask_history(applied_ + 1);
}

// Drops what is applied already and what lies too far ahead, which bounds ahead_. An entry that
// comes both live and in a page is kept once, as first heard.
void Watcher::heard(const RecordedPress& entry) {
    if (entry.n > applied_ && entry.n <= applied_ + RemotePlayer::MOST_AHEAD &&
        static_cast<std::uint64_t>(entry.n) <= MAX_PRESSES) {
        ahead_.emplace(entry.n, entry);
    }
}

// Only the waiting entries go; match_ and applied_ stay. Setting the time instead of asking at
// once keeps a bad record from being asked for in a tight loop.
void Watcher::distrust(const std::string& what) {
    complaints_.say(what + ": left aside, the game's record is read again");
    ahead_.clear();
    history_due_ = clock_() + RETRY;
}

void Watcher::handle(const Arrival& arrival) {
    switch (arrival.kind) {
        case Arrival::Kind::press:
            heard(arrival.presses.front());
            break;
        case Arrival::Kind::history: {
            // The whole page is checked before an entry of it is heard: a page from 7 must run 7,
            // 8, 9.
            long expected = arrival.n;
            for (const RecordedPress& entry : arrival.presses) {
                if (entry.n != expected++ || static_cast<std::uint64_t>(entry.n) > MAX_PRESSES) {
                    distrust("a page of the record out of order");
                    return;
                }
            }
            for (const RecordedPress& entry : arrival.presses) {
                heard(entry);
            }
            // An empty page ends the reading even if it promises more, since back() needs an
            // entry.
            if (arrival.more && !arrival.presses.empty()) {
                history_due_ = clock_() + RETRY;
                link_.ask_history(arrival.presses.back().n + 1);
            } else {
                history_due_.reset();
                read_once_ = true;
            }
            break;
        }
        case Arrival::Kind::disconnected:
            connected_ = false;
            break;
        case Arrival::Kind::reconnected:
            connected_ = true;
            ask_history();
            break;
        case Arrival::Kind::refused:
        case Arrival::Kind::act_refused:
            // A watcher asks nothing but the record: a refusal is of a page ("no such game").
            notice_ = arrival.reason;
            break;
        default:
            break;
    }
}

std::vector<engine::Entry> Watcher::take() {
    for (const Arrival& arrival : inbox_.take()) {
        handle(arrival);
    }
    std::vector<engine::Entry> out;
    for (auto next = ahead_.find(applied_ + 1); next != ahead_.end();
         next = ahead_.find(applied_ + 1)) {
        const RecordedPress entry = next->second;
        const engine::Stone seat = entry.black ? engine::Stone::black : engine::Stone::white;
        const engine::Entry e =
            entry.act ? engine::act_entry(*entry.act, seat) : engine::press_entry(entry.press);
        // Worked out before add(), while match_ still shows whether the other seat has asked.
        const bool agrees = entry.act == engine::Act::rematch &&
                            match_.acts.rematch_asked() == engine::opponent(seat);
        std::string wrong = match_.refusal(e);
        if (wrong.empty() && !entry.act && seat != match_.game.mover) {
            wrong = "a press by the seat not to move";
        }
        // The agreeing rematch must name the next game, and its id must be the one derived from
        // this game's; another entry must name none.
        if (wrong.empty() &&
            (agrees == entry.next.empty() || (agrees && entry.next != rematch_id(game_)))) {
            wrong = "a rematch that is not this game's";
        }
        if (!wrong.empty()) {
            distrust(wrong);
            break;
        }
        match_.add(e);
        if (agrees) {
            next_game_ = entry.next;
        }
        applied_ = entry.n;
        ahead_.erase(next);
        out.push_back(e);
        notice_.clear();
    }
    const auto now = clock_();
    // Entries still waiting after the loop mean a gap: ask now if no page is awaited, else once
    // the retry time has passed.
    if ((!ahead_.empty() && !history_due_) ||
        (history_due_ && now >= *history_due_ && connected_)) {
        ask_history();
    }
    return out;
}

int Watcher::wait_ms() {
    if (ahead_.count(applied_ + 1) != 0) {
        return 0;
    }
    if (!connected_ || !history_due_) {
        return WAIT_FOREVER;
    }
    // Rounded up, so that 0.4 ms left waits 1 ms and does not wake too early; a time already past
    // gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*history_due_ - clock_());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::vector<std::string> Watcher::lines() {
    std::vector<std::string> lines = {"Watching online: W copies the watch code"};
    if (!connected_) {
        lines.push_back("No connection: reconnecting");
    } else if (!notice_.empty()) {
        lines.push_back(notice_);
    } else if (!read_once_) {
        lines.push_back("Reading the game's record");
    } else if (match_.acts.rematched()) {
        lines.push_back("They play a rematch");
    } else if (!match_.acts.over()) {
        lines.push_back(std::string(match_.game.mover == engine::Stone::black ? "Black" : "White") +
                        " to move");
    }
    return lines;
}

bool Watcher::take_key(const Event& key) {
    if (key.key == Key::letter && key.letter == 'w') {
        platform->copy_text(watch_);
        notice_ = "Watch code copied";
        return true;
    }
    return false;
}

}  // namespace quillane::online
