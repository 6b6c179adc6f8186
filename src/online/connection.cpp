// The game's side of the connection: what the referees' replies, the live presses and the
// presence messages mean, handed to the game's loop as arrivals. The transport may call in from
// threads of its own: those calls only decode what came and queue it in the Inbox, which wakes the
// game's loop.
#include "online/connection.hpp"

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace quillane::online {
namespace {

Arrival of_kind(Arrival::Kind kind) {
    Arrival arrival;
    arrival.kind = kind;
    return arrival;
}

Arrival presence(bool here) {
    Arrival arrival = of_kind(Arrival::Kind::presence);
    arrival.here = here;
    return arrival;
}

RecordedPress recorded(const PressRecord& press) {
    return {static_cast<long>(press.n), press.seat == Seat::black, press.press, press.act,
            press.next};
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& url, std::string& problem) {
    auto transport = Transport::open(url, problem);
    if (!transport) {
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(std::move(transport)));
}

Connection::~Connection() {
    close();
}

std::optional<std::string> Connection::request(
    const std::string& subject, const std::function<std::string(const std::string&)>& body,
    std::string& token, std::string& problem) {
    try {
        token = new_token();
    } catch (const std::runtime_error& e) {
        problem = e.what();
        return std::nullopt;
    }
    return transport_->request(subject, body(token), problem);
}

void Connection::send(const std::string& subject, const std::string& suffix,
                      const std::function<std::string(const std::string&)>& body) {
    std::string token;
    try {
        token = new_token();
    } catch (const std::runtime_error&) {
        return;  // no random bytes now: as if the request were lost, it goes again in time
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Requests left unanswered are forgotten in time: at most a few are ever waiting.
        if (tokens_.size() >= 64) {
            tokens_.clear();
        }
        tokens_[suffix] = token;
    }
    transport_->publish(subject, body(token), inbox_prefix_ + "." + suffix);
}

std::string Connection::take_token(const std::string& suffix) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = tokens_.find(suffix);
    if (it == tokens_.end()) {
        return {};
    }
    std::string token = std::move(it->second);
    tokens_.erase(it);
    return token;
}

bool Connection::begin(const std::string& game, Seat me, const std::string& secret, Inbox& inbox,
                       std::string& problem) {
    game_ = game;
    me_ = me;
    secret_ = secret;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inbox_ = &inbox;
        other_heard_ = std::chrono::steady_clock::now();
    }
    inbox_prefix_ = transport_->new_inbox();
    if (inbox_prefix_.empty()) {
        problem = "cannot make a reply subject";
        return false;
    }
    // Live presses are heard before the record is first read, so none falls between the two.
    if (!transport_->listen(*this, {live_subject(game), here_subject(game), inbox_prefix_ + ".*"},
                            HEARTBEAT, problem)) {
        return false;
    }
    say_here();
    return true;
}

bool Connection::watch(const std::string& game, Inbox& inbox, std::string& problem) {
    game_ = game;
    watching_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inbox_ = &inbox;
    }
    inbox_prefix_ = transport_->new_inbox();
    if (inbox_prefix_.empty()) {
        problem = "cannot make a reply subject";
        return false;
    }
    return transport_->listen(*this, {live_subject(game), inbox_prefix_ + ".*"}, HEARTBEAT,
                              problem);
}

void Connection::propose(long n, engine::Press press) {
    const ProposeRequest request{me_, secret_, static_cast<std::uint64_t>(n), press};
    send(propose_subject(game_), "p" + std::to_string(n),
         [&request](const std::string& token) { return encode(request, token); });
}

void Connection::act(engine::Act act) {
    const ActRequest request{me_, secret_, act};
    // Each act its own reply subject: an answer to an earlier one is not this one's.
    send(act_subject(game_), "a" + std::to_string(++acts_sent_),
         [&request](const std::string& token) { return encode(request, token); });
}

void Connection::ask_history(long from) {
    const HistoryRequest request{static_cast<std::uint64_t>(from)};
    send(history_subject(game_), "h" + std::to_string(from),
         [&request](const std::string& token) { return encode(request, token); });
}

void Connection::say_here() {
    transport_->publish(here_subject(game_), encode(Here{me_}));
}

void Connection::tick() {
    if (watching_) {
        return;
    }
    say_here();
    bool away = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (other_here_ && std::chrono::steady_clock::now() - other_heard_ > AWAY) {
            other_here_ = false;
            away = true;
        }
    }
    if (away) {
        deliver(presence(false));
    }
}

void Connection::deliver(Arrival arrival) {
    Inbox* inbox = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inbox = inbox_;
    }
    if (inbox != nullptr) {
        inbox->push(std::move(arrival));
    }
}

void Connection::on_live(const std::string& text) {
    const auto live = decode_live(text);
    if (!live) {
        complaints_.say("a message of the game not understood: " + live.error);
        return;
    }
    if (const auto* press = std::get_if<PressRecord>(&*live.value)) {
        Arrival arrival = of_kind(Arrival::Kind::press);
        arrival.presses.push_back(recorded(*press));
        deliver(std::move(arrival));
    } else if (std::get<Joined>(*live.value).seat != me_) {
        deliver(of_kind(Arrival::Kind::joined));
    }
}

void Connection::on_here(const std::string& text) {
    // Presence is not vouched for by anyone: it only ever makes the other seat look present.
    const auto here = decode_here(text);
    if (!here || here.value->seat == me_) {
        return;
    }
    bool back = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        other_heard_ = std::chrono::steady_clock::now();
        back = !other_here_;
        other_here_ = true;
    }
    // Only a change of presence wakes the game: heartbeats alone cost it nothing.
    if (back) {
        deliver(presence(true));
    }
}

void Connection::on_reply(const std::string& suffix, const std::string& text) {
    if (suffix.size() < 2) {
        return;
    }
    // Not by exception: the page's build does not catch them.
    long number = 0;
    const char* first = suffix.data() + 1;
    const char* last = suffix.data() + suffix.size();
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last ||
        (suffix[0] != 'p' && suffix[0] != 'a' && suffix[0] != 'h')) {
        return;
    }
    // Only the answer to a request this player is waiting for, carrying its token: another
    // player's request may have named this player's reply subject as its own.
    const std::string token = take_token(suffix);
    if (token.empty()) {
        complaints_.say("an answer to no request of this game's was left aside");
        return;
    }
    const auto put_back = [this, &suffix, &token] {
        const std::lock_guard<std::mutex> lock(mutex_);
        tokens_.emplace(suffix, token);
    };
    if (suffix[0] == 'p') {
        const auto reply = decode_propose_reply(text, token);
        if (!reply && !reply.refused) {
            // Not the referee's answer: as if none had come; the proposal goes again in time.
            put_back();
            complaints_.say("an answer not understood: " + reply.error);
            return;
        }
        if (reply && reply.value->n != static_cast<std::uint64_t>(number)) {
            put_back();
            complaints_.say("an answer for another press was left aside");
            return;
        }
        Arrival arrival = of_kind(reply ? Arrival::Kind::accepted : Arrival::Kind::refused);
        arrival.n = number;
        arrival.reason = reply ? "" : reply.error;
        deliver(std::move(arrival));
    } else if (suffix[0] == 'a') {
        const auto reply = decode_propose_reply(text, token);
        if (!reply && !reply.refused) {
            put_back();
            complaints_.say("an answer not understood: " + reply.error);
            return;
        }
        Arrival arrival = of_kind(reply ? Arrival::Kind::acted : Arrival::Kind::act_refused);
        if (reply) {
            arrival.n = static_cast<long>(reply.value->n);
            arrival.next = reply.value->next;
        } else {
            arrival.reason = reply.error;
        }
        deliver(std::move(arrival));
    } else {
        const auto reply = decode_history_reply(text, token);
        if (!reply) {
            // Asked again when its time is up.
            put_back();
            complaints_.say("the game's record could not be read: " + reply.error);
            return;
        }
        Arrival arrival = of_kind(Arrival::Kind::history);
        arrival.n = number;
        arrival.more = reply.value->more;
        arrival.next = reply.value->next;
        for (const PressRecord& press : reply.value->presses) {
            arrival.presses.push_back(recorded(press));
        }
        for (const Seat seat : reply.value->seats) {
            arrival.other_joined = arrival.other_joined || seat != me_;
        }
        deliver(std::move(arrival));
    }
}

void Connection::message(const std::string& subject, const std::string& data, bool no_responders) {
    const std::string prefix = inbox_prefix_ + ".";
    if (subject == live_subject(game_)) {
        on_live(data);
    } else if (subject == here_subject(game_)) {
        on_here(data);
    } else if (subject.compare(0, prefix.size(), prefix) == 0 && !no_responders) {
        // "No responders": no referee was listening (the server or the referees are coming back).
        // The request is not refused; the remote player asks again when its time is up.
        on_reply(subject.substr(prefix.size()), data);
    }
}

void Connection::connection(bool connected) {
    deliver(of_kind(connected ? Arrival::Kind::reconnected : Arrival::Kind::disconnected));
    if (connected && !game_.empty() && !watching_) {
        say_here();
    }
}

void Connection::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inbox_ = nullptr;
    }
    transport_->close();
}

}  // namespace quillane::online
