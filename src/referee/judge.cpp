// The referee's judgement: seats and their secrets, the turn, the game's end, and press numbers.
#include "referee/judge.hpp"

#include <algorithm>

#include "online/wire/crypto.hpp"

namespace quillane::referee {

using online::Seat;

namespace {

Verdict refuse(std::string reason, bool may_be_stale = false) {
    Verdict v;
    v.reply = online::encode_refusal(reason);
    v.refusal = std::move(reason);
    v.may_be_stale = may_be_stale;
    return v;
}

Verdict seat_reply(const std::string& game, Seat seat) {
    Verdict v;
    v.reply = online::encode(online::SeatReply{game, seat});
    return v;
}

// The seat whose key this secret opens, if any.
std::optional<Seat> seat_of(const Game& game, const std::string& secret) {
    for (const Seat s : {Seat::black, Seat::white}) {
        if (game.opens(s, secret)) {
            return s;
        }
    }
    return std::nullopt;
}

Verdict create(const Game& game, const std::string& id, const online::CreateRequest& r) {
    if (game.exists()) {
        // The host asking again (its first reply lost) gets its seat back, and a finished game's
        // end screen.
        if (const auto seat = seat_of(game, r.secret)) {
            return seat_reply(id, *seat);
        }
        return refuse("game already exists");
    }
    Verdict v = seat_reply(id, r.seat);
    v.append = online::SeatRecord{r.seat, online::secret_key(r.secret)};
    v.live = online::Joined{r.seat};
    return v;
}

Verdict join(const Game& game, const std::string& id, const online::JoinRequest& r) {
    if (!game.exists()) {
        return refuse("no such game", true);
    }
    // A returning player gets its seat back even in a finished game: to see how it ended, and to
    // ask for a rematch.
    if (const auto seat = seat_of(game, r.secret)) {
        return seat_reply(id, *seat);
    }
    if (game.over()) {
        return refuse("game is over");
    }
    for (const Seat s : {Seat::black, Seat::white}) {
        if (game.key(s).empty()) {
            Verdict v = seat_reply(id, s);
            v.append = online::SeatRecord{s, online::secret_key(r.secret)};
            v.live = online::Joined{s};
            return v;
        }
    }
    return refuse("seat already taken");
}

Verdict propose(const Game& game, const online::ProposeRequest& r, std::uint64_t max_presses) {
    if (!game.exists()) {
        return refuse("no such game", true);
    }
    if (game.key(r.seat).empty()) {
        return refuse("wrong seat secret", true);  // the seat may have been taken since
    }
    if (!game.opens(r.seat, r.secret)) {
        return refuse("wrong seat secret");
    }
    const auto count = static_cast<std::uint64_t>(game.presses().size());
    if (r.n <= count) {
        // A proposal sent again after its reply was lost: the same press at the same number is
        // the same proposal, answered again (and announced again, for a player who missed it).
        const online::PressRecord& recorded = game.presses()[r.n - 1];
        if (!recorded.act && recorded.seat == r.seat && recorded.press == r.press) {
            Verdict v;
            v.reply = online::encode(online::ProposeReply{r.n});
            v.live = recorded;
            return v;
        }
        return refuse(online::already_recorded_reason(r.n));
    }
    if (game.over()) {
        return refuse("game is over");
    }
    if (r.n != count + 1) {
        return refuse(online::out_of_order_reason(count + 1), true);
    }
    if (online::stone(r.seat) != game.board().mover) {
        return refuse("not your turn", true);
    }
    if (count >= max_presses) {
        return refuse("game is too long");
    }
    const online::PressRecord press{r.n, r.seat, r.press};
    Verdict v;
    v.reply = online::encode(online::ProposeReply{r.n});
    v.append = press;
    v.live = press;
    return v;
}

// An act: resigning, a draw offered and answered, a rematch asked for and agreed to. The rules are
// the engine's (engine::Acts); an agreed rematch also makes the new game, the colours swapped.
Verdict act(const Game& game, const std::string& id, const online::ActRequest& r,
            std::uint64_t max_presses) {
    if (!game.exists()) {
        return refuse("no such game", true);
    }
    if (game.key(r.seat).empty()) {
        return refuse("wrong seat secret", true);
    }
    if (!game.opens(r.seat, r.secret)) {
        return refuse("wrong seat secret");
    }
    const auto agreed = [&](const online::PressRecord& entry) {
        Verdict v;
        v.reply = online::encode(online::ProposeReply{entry.n, entry.next});
        v.live = entry;
        if (!entry.next.empty()) {
            v.then_create = std::pair{
                entry.next, online::Record{online::SeatsRecord{game.key(online::Seat::white),
                                                               game.key(online::Seat::black), id}}};
        }
        return v;
    };
    const auto& entries = game.presses();
    // Sent again after its reply was lost: the same act by the same seat is the record's last
    // entry. A rematch agreed is answered to either seat, and its game made if it is not yet
    // (the referee that agreed it may have stopped before making it).
    if (!entries.empty() && entries.back().act == r.act && entries.back().seat == r.seat) {
        return agreed(entries.back());
    }
    if (r.act == online::Act::rematch && !game.next().empty()) {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (!it->next.empty()) {
                return agreed(*it);
            }
        }
    }
    if (const std::string why = game.acts().refusal(r.act, online::stone(r.seat)); !why.empty()) {
        return refuse(why, true);
    }
    if (entries.size() >= max_presses) {
        return refuse("game is too long");
    }
    const bool agrees = r.act == online::Act::rematch &&
                        game.acts().rematch_asked() == online::stone(online::other(r.seat));
    const online::PressRecord entry = online::act_record(
        entries.size() + 1, r.seat, r.act, agrees ? online::rematch_id(id) : std::string());
    Verdict v = agreed(entry);
    v.append = entry;
    return v;
}

Verdict history(const Game& game, const online::HistoryRequest& r) {
    if (!game.exists()) {
        return refuse("no such game", true);
    }
    online::HistoryReply h;
    const auto& all = game.presses();
    const std::uint64_t first = std::min<std::uint64_t>(r.from - 1, all.size());
    const std::uint64_t end = std::min<std::uint64_t>(first + online::HISTORY_PAGE, all.size());
    h.presses.assign(all.begin() + static_cast<std::ptrdiff_t>(first),
                     all.begin() + static_cast<std::ptrdiff_t>(end));
    h.more = end < all.size();
    for (const Seat s : {Seat::black, Seat::white}) {
        if (!game.key(s).empty()) {
            h.seats.push_back(s);
        }
    }
    h.over = game.over();
    h.next = game.next();
    Verdict v;
    v.reply = online::encode(h);
    return v;
}

}  // namespace

bool Game::opens(Seat seat, std::string_view secret) const {
    const std::string& key = keys_[static_cast<int>(seat)];
    if (key.empty()) {
        return false;
    }
    std::string& opener = openers_[static_cast<int>(seat)];
    // Compared in a time that says nothing of where they differ, as the hashes are.
    if (!opener.empty() && opener.size() == secret.size() &&
        online::same_bytes(opener.data(), secret.data(), secret.size())) {
        return true;
    }
    if (!online::secret_matches(secret, key)) {
        return false;
    }
    opener = secret;
    return true;
}

std::string Game::add(const online::Record& record, std::uint64_t seq) {
    if (seq <= last_seq_) {
        return "record sequence " + std::to_string(seq) + " does not follow " +
               std::to_string(last_seq_);
    }
    if (const auto* s = std::get_if<online::SeatRecord>(&record)) {
        std::string& key = keys_[static_cast<int>(s->seat)];
        if (!key.empty()) {
            return std::string("seat ") + std::string(online::seat_name(s->seat)) + " taken twice";
        }
        key = s->key;
    } else if (const auto* both = std::get_if<online::SeatsRecord>(&record)) {
        if (exists()) {
            return "both seats after the game began";
        }
        keys_ = {both->black, both->white};
    } else {
        const auto& p = std::get<online::PressRecord>(record);
        if (!exists()) {
            return "a press before any seat";
        }
        if (p.n != presses_.size() + 1) {
            return "press " + std::to_string(p.n) + " out of order";
        }
        if (p.act) {
            if (!acts_.refusal(*p.act, online::stone(p.seat)).empty()) {
                return "act " + std::to_string(p.n) + " out of place";
            }
            const bool agrees = *p.act == online::Act::rematch &&
                                acts_.rematch_asked() == online::stone(online::other(p.seat));
            if (agrees != !p.next.empty()) {
                return "act " + std::to_string(p.n) + " names no rematch, or one not agreed";
            }
            acts_.make(*p.act, online::stone(p.seat));
            if (agrees) {
                next_ = p.next;
            }
        } else {
            if (online::stone(p.seat) != board_.mover || over()) {
                return "press " + std::to_string(p.n) + " out of turn";
            }
            board_.press(p.press);
            acts_.pressed(online::stone(p.seat), p.press, board_.winner);
        }
        presses_.push_back(p);
    }
    last_seq_ = seq;
    return {};
}

std::string Game::add(std::string_view text, std::uint64_t seq) {
    const auto record = online::decode_record(text);
    if (!record) {
        return "record message " + std::to_string(seq) + ": " + record.error;
    }
    return add(*record.value, seq);
}

namespace {

template <typename Body>
std::variant<Request, std::string> request_of(Kind kind, online::Parsed<Body> body,
                                              std::string game) {
    if (!body) {
        return body.error;
    }
    return Request{kind, std::move(game), std::move(body.token), std::move(*body.value)};
}

}  // namespace

std::variant<Request, std::string> read_request(std::string_view subject, std::string_view data) {
    if (data.size() > online::MAX_REQUEST_BYTES) {
        return std::string("message too large");
    }
    if (subject == online::CREATE_SUBJECT) {
        auto body = online::decode_create_request(data);
        std::string id = body ? online::game_id(body.value->code) : "";
        return request_of(Kind::create, std::move(body), std::move(id));
    }
    if (subject == online::JOIN_SUBJECT) {
        auto body = online::decode_join_request(data);
        std::string id = body ? online::game_id(body.value->code) : "";
        return request_of(Kind::join, std::move(body), std::move(id));
    }
    if (auto id = online::game_of_subject(subject, "propose")) {
        return request_of(Kind::propose, online::decode_propose_request(data), *id);
    }
    if (auto id = online::game_of_subject(subject, "act")) {
        return request_of(Kind::act, online::decode_act_request(data), *id);
    }
    if (auto id = online::game_of_subject(subject, "history")) {
        return request_of(Kind::history, online::decode_history_request(data), *id);
    }
    return std::string("not understood: subject");
}

bool Request::makes_game() const {
    return kind == Kind::create ||
           (kind == Kind::act && std::get<online::ActRequest>(body).act == online::Act::rematch);
}

Verdict judge(const Game& game, const Request& request, std::uint64_t max_presses) {
    switch (request.kind) {
        case Kind::create:
            return create(game, request.game, std::get<online::CreateRequest>(request.body));
        case Kind::join:
            return join(game, request.game, std::get<online::JoinRequest>(request.body));
        case Kind::propose:
            return propose(game, std::get<online::ProposeRequest>(request.body), max_presses);
        case Kind::act:
            return act(game, request.game, std::get<online::ActRequest>(request.body), max_presses);
        case Kind::history:
            return history(game, std::get<online::HistoryRequest>(request.body));
    }
    return refuse("not understood: request");
}

namespace {

Step answer(Outcome outcome) {
    Step step;
    step.done = std::move(outcome);
    return step;
}

Step fail(const char* reason) {
    return answer(refused_outcome(reason));
}

// Answers the verdict as it stands, or asks for its append.
Step next(Verdict verdict, const Game& game, int attempt) {
    if (!verdict.append) {
        return answer(
            Outcome{verdict.reply, verdict.refusal, verdict.live, false, verdict.then_create});
    }
    Step step;
    step.expected = game.last_seq();
    step.verdict = std::move(verdict);
    step.attempt = attempt;
    return step;
}

}  // namespace

Step begin(RecordReader& records, Game& game, const Request& request, std::uint64_t max_presses) {
    // History is read from a fresh copy; other requests are judged on the cached one first, and
    // the record decides when the cache is behind. A copy near at hand serves for that, but a
    // refusal it may have caused is only sent once the leader's record agrees. New games come to
    // any referee, so a game with a free seat may have been joined through another since: read on
    // before judging its presses rather than lose the append.
    const bool seat_free =
        game.key(online::Seat::black).empty() || game.key(online::Seat::white).empty();
    if ((!game.exists() || request.kind == Kind::history ||
         (request.kind == Kind::propose && seat_free)) &&
        !records.refresh(request.game, game, Copy::any)) {
        return fail("the record cannot be read now, try again");
    }
    Verdict verdict = judge(game, request, max_presses);
    if (!verdict.accepted() && verdict.may_be_stale) {
        if (!records.refresh(request.game, game, Copy::leader)) {
            return fail("the record cannot be read now, try again");
        }
        verdict = judge(game, request, max_presses);
    }
    return next(std::move(verdict), game, 0);
}

Step after_append(RecordReader& records, Game& game, const Request& request, Step step,
                  std::optional<std::uint64_t> seq, std::uint64_t max_presses) {
    if (!seq) {
        return fail("the record cannot be written now, try again");
    }
    if (*seq != 0) {
        if (game.last_seq() != step.expected || !game.add(*step.verdict.append, *seq).empty()) {
            game = Game{};  // read again from the record next time
        }
        return answer(Outcome{step.verdict.reply, step.verdict.refusal, step.verdict.live, true,
                              step.verdict.then_create});
    }
    // Another referee appended first: judge again on what it wrote, as the leader has it (the
    // append was checked there).
    const std::uint64_t known = game.last_seq();
    if (step.attempt == 1 || !records.refresh(request.game, game, Copy::leader)) {
        return fail("busy, try again");
    }
    // Nothing after what the copy knew, and yet the append did not follow it: the record is not
    // what the copy says (the game was removed for being untouched, say). Read it from the start.
    if (game.last_seq() == known) {
        game = Game{};
        if (!records.refresh(request.game, game, Copy::leader)) {
            return fail("busy, try again");
        }
    }
    return next(judge(game, request, max_presses), game, step.attempt + 1);
}

Outcome refused_outcome(const std::string& reason) {
    return Outcome{online::encode_refusal(reason), reason, std::nullopt, false, {}};
}

Outcome decide(Store& store, Game& game, const Request& request, std::uint64_t max_presses) {
    Step step = begin(store, game, request, max_presses);
    while (!step.done) {
        const auto seq = store.append(request.game, step.expected, *step.verdict.append);
        step = after_append(store, game, request, std::move(step), seq, max_presses);
    }
    if (step.done->then_create) {
        // 0: made already, by an earlier answer to the same act.
        store.append(step.done->then_create->first, 0, step.done->then_create->second);
    }
    return *step.done;
}

}  // namespace quillane::referee
