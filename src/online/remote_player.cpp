// The other player of an online game: the record replayed through the rules in order, and the
// person's presses proposed one at a time.
#include "online/remote_player.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "game/computer.hpp"
#include "game/layout.hpp"
#include "game/rules.hpp"
#include "game/startup.hpp"
#include "game/text.hpp"
#include "game/viewer.hpp"
#include "online/wire/wire.hpp"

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

namespace {

const char* colour_word(bool black) {
    return black ? "Black" : "White";
}

// Where the cells are, for the record's presses shown after the board was handed back.
const CoordArray& cell_centres() {
    static const CoordArray centres = init_grid().second;
    return centres;
}

}  // namespace

std::string online_situation(bool me_black, bool connected, bool other_joined, bool other_here) {
    const std::string other = colour_word(!me_black);
    if (!connected) {
        return "reconnecting";
    }
    if (!other_joined) {
        return "waiting for " + other;
    }
    return other_here ? "" : other + " is away";
}

std::string online_caption(const std::string& shown_code, bool me_black, bool connected,
                           bool other_joined, bool other_here) {
    const std::string situation = online_situation(me_black, connected, other_joined, other_here);
    return std::string(CAPTION) + " — invite " + shown_code +
           (situation.empty() ? "" : " — " + situation);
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

std::pair<std::string, std::string> end_words(const engine::Ending& ending, bool me_black) {
    using Kind = engine::Ending::Kind;
    const bool won = ending.winner == (me_black ? engine::Stone::black : engine::Stone::white);
    switch (ending.kind) {
        case Kind::line:
            return {won ? "You win" : "You lose",
                    std::string(colour_word(ending.winner == engine::Stone::black)) +
                        " made a line of four"};
        case Kind::resigned:
            return {won ? "You win" : "You lose",
                    std::string(colour_word(ending.winner != engine::Stone::black)) + " resigned"};
        case Kind::drawn:
            return {"Draw agreed", ""};
        case Kind::none:
            break;
    }
    return {"", ""};
}

std::vector<std::string> act_lines(const engine::Acts& acts, bool me_black, bool confirming) {
    const engine::Stone me = me_black ? engine::Stone::black : engine::Stone::white;
    const std::string other = colour_word(!me_black);
    std::vector<std::string> lines;
    if (!acts.over()) {
        lines.push_back(confirming ? "Resign? Y resigns, N plays on"
                                   : "R resigns, D offers a draw");
        if (acts.offer() == me) {
            lines.push_back("Draw offered: waiting for " + other);
        } else if (acts.offer() != engine::Stone::none) {
            lines.push_back(other + " offers a draw: A accepts, N declines");
        }
        return lines;
    }
    if (acts.rematched()) {
        lines.push_back("Rematch agreed: a new game begins");
    } else if (acts.rematch_asked() == me) {
        lines.push_back("Rematch asked: waiting for " + other);
    } else if (acts.rematch_asked() != engine::Stone::none) {
        lines.push_back(other + " asks for a rematch: M agrees, N declines");
    } else if (acts.refusal(engine::Act::rematch, me).empty()) {
        lines.push_back("M asks for a rematch");
    } else {
        lines.push_back("Rematch declined");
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

void RemotePlayer::set_game(const std::string& id) {
    game_ = id;
    watch_ = display_code(watch_code(id));
    update_caption();
}

bool RemotePlayer::take(const Event& event) {
    const bool over = match_.acts.over() || !state.run;
    if (event.kind == EventKind::mouse_press) {
        confirming_ = false;
        // The end screen stays: the other player may yet ask for a rematch. The window's close
        // ends the game.
        return over;
    }
    if (event.kind != EventKind::key) {
        return false;
    }
    if (event.key != Key::letter) {
        const bool was = std::exchange(confirming_, false);
        return (over && event.key == Key::enter) || (was && event.key == Key::escape);
    }
    const engine::Stone me = me_black_ ? engine::Stone::black : engine::Stone::white;
    const engine::Stone them = engine::opponent(me);
    if (std::exchange(confirming_, false)) {
        if (event.letter == 'y') {
            ask(engine::Act::resign);
        }
        return true;
    }
    switch (event.letter) {
        case 'c':
            platform->copy_text(shown_code_);
            notice_ = "Invite code copied";
            return true;
        case 'w':
            if (watch_.empty()) {
                return false;
            }
            platform->copy_text(watch_);
            notice_ = "Watch code copied";
            return true;
        case 'r':
            if (over) {
                return false;
            }
            confirming_ = true;
            platform->announce("Resign? Press Y to resign, N to play on.", false);
            return true;
        case 'd':
            if (over) {
                return false;
            }
            ask(engine::Act::offer);
            return true;
        case 'a':
            if (over || match_.acts.offer() != them) {
                return false;
            }
            ask(engine::Act::accept);
            return true;
        case 'n':
            if ((!over && match_.acts.offer() == them) ||
                (over && match_.acts.rematch_asked() == them && !match_.acts.rematched())) {
                ask(engine::Act::decline);
                return true;
            }
            return false;
        case 'm':
            if (!over) {
                return false;
            }
            ask(engine::Act::rematch);
            return true;
        default:
            return false;
    }
}

void RemotePlayer::ask(engine::Act act) {
    if (!connected_) {
        notice_ = "Not sent: no connection";
        platform->announce(notice_ + ".", !state.run);
        return;
    }
    if (act_) {
        return;  // one at a time: the one sent is answered first
    }
    act_ = ActAsked{act, clock_(), 1, std::nullopt};
    notice_.clear();
    send_act();
}

void RemotePlayer::send_act() {
    act_->sent = clock_();
    act_->again.reset();
    link_.act(act_->act);
}

void RemotePlayer::draw() {
    Panel panel;
    panel.x = 4;
    panel.y = 6;
    panel.width = static_cast<int>(GUI_WIDTH) - 8;
    panel.size = 15;
    panel.ink = Color{70, 40, 10};
    panel.alpha = 0;
    const auto wrapped = [&panel](const std::vector<std::string>& text, int size) {
        std::vector<std::string> lines;
        for (const std::string& line : text) {
            for (std::string& w : wrap_words(line, panel.width - 2 * panel.padding, size)) {
                lines.push_back(std::move(w));
            }
        }
        return lines;
    };
    std::vector<std::string> status = online_status(
        shown_code_, me_black_, connected_, other_joined_, other_here_, my_turn_shown(), "");
    const bool over = match_.acts.over() || !state.run;
    if (!over) {
        for (std::string& line : act_lines(match_.acts, me_black_, confirming_)) {
            status.push_back(std::move(line));
        }
        if (!notice_.empty()) {
            status.push_back(notice_);
        }
        draw_panel(panel, wrapped(status, panel.size));
        return;
    }
    if (const engine::Ending ending = match_.acts.ending();
        ending.kind == engine::Ending::Kind::resigned && state.winImage != nullptr) {
        say_resigned_on_picture(engine::opponent(ending.winner));
    }
    // The end: whose game it was, in large words, and what may follow.
    if (connected_) {
        status.pop_back();  // whose turn: nobody's now
    }
    const auto [headline, how] = end_words(match_.acts.ending(), me_black_);
    panel.y += draw_panel(panel, wrapped(status, panel.size)) - panel.padding;
    // Closer together than the panel's own lines, and in line with them.
    Panel big = panel;
    big.size = 24;
    big.padding = 4;
    big.x += panel.padding - big.padding;
    panel.y += draw_panel(big, wrapped({headline}, big.size));
    panel.x = big.x;
    std::vector<std::string> after;
    if (!how.empty()) {
        after.push_back(how);
    }
    for (std::string& line : act_lines(match_.acts, me_black_, false)) {
        after.push_back(std::move(line));
    }
    if (!notice_.empty()) {
        after.push_back(notice_);
    }
    panel.padding = 4;
    draw_panel(panel, wrapped(after, panel.size));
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
                // An act may have taken its number (the other player offered a draw as it went):
                // then it goes again once the act is shown.
                if (is_already_recorded(arrival.reason)) {
                    bumped_ = std::pair{proposal_->n, proposal_->press};
                } else {
                    std::cerr << "quillane: press not accepted: " << arrival.reason << std::endl;
                    notice_ = "Not taken: " + arrival.reason;
                    platform->announce(notice_ + ".", false);
                }
                proposal_.reset();
                ask_history();
            }
            break;
        case Arrival::Kind::acted:
            // The person's act is the record's entry n, whether or not its live copy comes.
            if (act_) {
                heard({arrival.n, me_black_, engine::Press::elsewhere, act_->act, arrival.next});
                act_.reset();
            }
            break;
        case Arrival::Kind::act_refused:
            if (act_) {
                if (is_try_again(arrival.reason) && act_->tries < MOST_TRIES) {
                    act_->again = clock_() + AGAIN_AFTER * (1 << (act_->tries - 1));
                    break;
                }
                std::cerr << "quillane: not accepted: " << arrival.reason << std::endl;
                notice_ = "Not taken: " + arrival.reason;
                platform->announce(notice_ + ".", !state.run);
                act_.reset();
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
            if (act_) {
                send_act();
            }
            break;
        case Arrival::Kind::presence:
            // Presence is anyone's word: it never says that the other seat was taken, only the
            // record does.
            other_here_ = arrival.here;
            break;
    }
}

std::string RemotePlayer::keys_now() const {
    const engine::Stone me = me_black_ ? engine::Stone::black : engine::Stone::white;
    const engine::Acts& acts = match_.acts;
    if (!connected_) {
        return "";
    }
    if (!acts.over() && state.run) {
        if (confirming_) {
            return "yn";
        }
        return acts.offer() == engine::opponent(me) ? "rdan" : acts.offer() == me ? "r" : "rd";
    }
    if (acts.rematched()) {
        return "";
    }
    if (acts.rematch_asked() == engine::opponent(me)) {
        return "mn";
    }
    return acts.refusal(engine::Act::rematch, me).empty() ? "m" : "";
}

void RemotePlayer::update_caption() {
    OnlineState online;
    online.me_black = me_black_;
    online.invite = shown_code_;
    online.watch = watch_;
    online.other = !other_joined_ ? OnlineState::Other::waiting
                   : other_here_  ? OnlineState::Other::here
                                  : OnlineState::Other::away;
    online.connected = connected_;
    online.my_turn = my_turn_shown();
    online.notice = notice_;
    online.words = online_situation(me_black_, connected_, other_joined_, other_here_);
    if (!online_ || !(online == *online_)) {
        // The caption is the code and the words.
        if (!online_ || online.words != online_->words) {
            platform->set_caption(
                online_caption(shown_code_, me_black_, connected_, other_joined_, other_here_));
        }
        platform->show_online(online);
        online_ = std::move(online);
    }
    if (std::string keys = keys_now(); keys != keys_) {
        keys_ = std::move(keys);
        platform->offer_keys(keys_);
    }
}

int RemotePlayer::wait_ms() {
    if (ahead_.count(applied_ + 1) != 0 || (!proposal_ && ahead_.empty() && !waiting_.empty())) {
        return 0;  // an entry to show, or one of the person's presses to judge
    }
    return end_screen_wait_ms();
}

int RemotePlayer::end_screen_wait_ms() {
    if (ahead_.count(applied_ + 1) != 0) {
        return 0;
    }
    // Requests are sent again only over a connection; while there is none, the reconnection
    // wakes the loop.
    if (!connected_) {
        return WAIT_FOREVER;
    }
    std::optional<std::chrono::steady_clock::time_point> due = history_due_;
    const auto sooner = [&due](std::chrono::steady_clock::time_point t) {
        due = due ? std::min(*due, t) : t;
    };
    if (proposal_) {
        sooner(proposal_->again.value_or(proposal_->sent + RETRY));
    }
    if (act_) {
        sooner(act_->again.value_or(act_->sent + RETRY));
    }
    if (!due) {
        return WAIT_FOREVER;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - clock_());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

void RemotePlayer::show_act(const RecordedPress& entry) {
    const engine::Act act = *entry.act;
    const engine::Stone seat = entry.black ? engine::Stone::black : engine::Stone::white;
    const bool was_over = match_.acts.over();
    match_.add(engine::act_entry(act, seat));
    if (keeper_ != nullptr) {
        keeper_->add(engine::act_entry(act, seat));
    }
    const bool mine = entry.black == me_black_;
    const std::string who = colour_word(entry.black);
    switch (act) {
        case engine::Act::resign:
            win_game(entry.black ? "white" : "black");
            break;
        case engine::Act::accept:
            state.run = false;
            state.winImage = nullptr;
            break;
        case engine::Act::offer:
            if (!mine) {
                platform->announce(who + " offers a draw: press A to accept, N to decline.", false);
            }
            break;
        case engine::Act::decline:
            notice_ = mine ? "Declined" : who + " declined";
            platform->announce(notice_ + ".", was_over);
            break;
        case engine::Act::rematch:
            if (!entry.next.empty()) {
                next_game_ = entry.next;
                if (keeper_ != nullptr) {
                    keeper_->set_next(next_game_);
                }
            } else if (!mine) {
                platform->announce(who + " asks for a rematch: press M to agree, N to decline.",
                                   true);
            }
            break;
    }
    if (!was_over && match_.acts.over()) {
        say_end();
    }
}

void RemotePlayer::say_end() {
    end_said_ = true;
    notice_.clear();
    confirming_ = false;
    const auto [headline, how] = end_words(match_.acts.ending(), me_black_);
    platform->announce(headline + (how.empty() ? "" : ": " + how) + ".", true);
}

std::optional<Position> RemotePlayer::step(const CoordArray& coord_array) {
    for (const Arrival& arrival : inbox_.take()) {
        handle(arrival);
    }
    update_caption();

    // The record, strictly in order: one entry a pass, so each shows as it is made. A press must
    // be the seat's to move while the game goes on, and an act one the rules allow there; what
    // is not cannot be the record's.
    if (const auto next = ahead_.find(applied_ + 1); next != ahead_.end()) {
        const RecordedPress entry = next->second;
        const engine::Stone seat = entry.black ? engine::Stone::black : engine::Stone::white;
        std::string wrong;
        if (entry.act) {
            const bool agrees = *entry.act == engine::Act::rematch &&
                                match_.acts.rematch_asked() == engine::opponent(seat);
            if (!match_.refusal(engine::act_entry(*entry.act, seat)).empty()) {
                wrong = "an act out of place";
            } else if (agrees == entry.next.empty() ||
                       (agrees && !game_.empty() && entry.next != rematch_id(game_))) {
                wrong = "a rematch that is not this game's";
            }
        } else if (match_.acts.over() || !state.run) {
            wrong = "a press after the game ended";
        } else if (seat != match_.game.mover) {
            wrong = "a press by the seat not to move";
        }
        if (!wrong.empty()) {
            distrust(wrong);
            return std::nullopt;
        }
        ahead_.erase(next);
        applied_ = entry.n;
        if (proposal_ && proposal_->n <= applied_) {
            proposal_.reset();
        }
        if (bumped_ && bumped_->first <= entry.n) {
            if (bumped_->first == entry.n && entry.act) {
                waiting_.push_front(press_position(bumped_->second, coord_array));
            }
            bumped_.reset();
        }
        if (entry.act) {
            show_act(entry);
            // The keys an act leaves (A once a draw is offered) are offered now: the loop may
            // wait for the next arrival before it steps again.
            update_caption();
            return std::nullopt;
        }
        match_.add(engine::press_entry(entry.press));
        if (keeper_ != nullptr) {
            keeper_->add(engine::press_entry(entry.press));
        }
        return press_position(entry.press, coord_array);
    }
    const auto now = clock_();
    // Heard entries beyond a gap: what is missing is read from the record.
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
    if (act_ && connected_ && now >= act_->again.value_or(act_->sent + RETRY)) {
        act_->tries += act_->again ? 1 : 0;
        send_act();
    }
    return std::nullopt;
}

bool RemotePlayer::end_screen_done() {
    step(cell_centres());
    // A line won shows through the rules: its words are said once the end screen is up.
    if (!end_said_ && match_.acts.over()) {
        say_end();
    }
    return !next_game_.empty();
}

std::optional<Position> RemotePlayer::press_due(const StackArray&, const CoordArray& coord_array) {
    if (const auto at = step(coord_array)) {
        return at;
    }
    // The person's next press, judged against the board as it now stands, once the previous one
    // is in the record.
    const auto now = clock_();
    while (!proposal_ && ahead_.empty() && !waiting_.empty() && state.run) {
        const Position at = waiting_.front();
        waiting_.pop_front();
        if (!my_turn_shown()) {
            continue;
        }
        if (const auto press = press_at(at, state.max_moves)) {
            proposal_ = Proposal{applied_ + 1, *press, now, 1, std::nullopt};
            notice_.clear();
            send_proposal();
        }
    }
    return std::nullopt;
}

}  // namespace quillane::online
