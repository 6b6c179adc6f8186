// The referee's judgement: seats and their secrets, the turn, the game's end, and press numbers.
#include "referee/judge.hpp"

#include <algorithm>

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
        if (!game.key(s).empty() && online::secret_matches(secret, game.key(s))) {
            return s;
        }
    }
    return std::nullopt;
}

Verdict create(const Game& game, const std::string& id, const online::CreateRequest& r) {
    if (game.exists()) {
        // The host asking again (its first reply lost) gets its seat back.
        if (const auto seat = seat_of(game, r.secret)) {
            return game.over() ? refuse("game is over") : seat_reply(id, *seat);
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
    if (game.over()) {
        return refuse("game is over");
    }
    if (const auto seat = seat_of(game, r.secret)) {
        return seat_reply(id, *seat);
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
    const std::string& key = game.key(r.seat);
    if (key.empty()) {
        return refuse("wrong seat secret", true);  // the seat may have been taken since
    }
    if (!online::secret_matches(r.secret, key)) {
        return refuse("wrong seat secret");
    }
    const auto count = static_cast<std::uint64_t>(game.presses().size());
    if (r.n <= count) {
        // A proposal sent again after its reply was lost: the same press at the same number is
        // the same proposal, answered again (and announced again, for a player who missed it).
        const online::PressRecord& recorded = game.presses()[r.n - 1];
        if (recorded.seat == r.seat && recorded.press == r.press) {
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
    Verdict v;
    v.reply = online::encode(h);
    return v;
}

}  // namespace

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
    } else {
        const auto& p = std::get<online::PressRecord>(record);
        if (!exists()) {
            return "a press before any seat";
        }
        if (p.n != presses_.size() + 1) {
            return "press " + std::to_string(p.n) + " out of order";
        }
        if (online::stone(p.seat) != board_.mover || over()) {
            return "press " + std::to_string(p.n) + " out of turn";
        }
        board_.press(p.press);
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
    if (auto id = online::game_of_subject(subject, "history")) {
        return request_of(Kind::history, online::decode_history_request(data), *id);
    }
    return std::string("not understood: subject");
}

Verdict judge(const Game& game, const Request& request, std::uint64_t max_presses) {
    switch (request.kind) {
        case Kind::create:
            return create(game, request.game, std::get<online::CreateRequest>(request.body));
        case Kind::join:
            return join(game, request.game, std::get<online::JoinRequest>(request.body));
        case Kind::propose:
            return propose(game, std::get<online::ProposeRequest>(request.body), max_presses);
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
    return answer(Outcome{online::encode_refusal(reason), reason, std::nullopt, false});
}

// Answers the verdict as it stands, or asks for its append.
Step next(Verdict verdict, const Game& game, int attempt) {
    if (!verdict.append) {
        return answer(Outcome{verdict.reply, verdict.refusal, verdict.live, false});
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
        return answer(Outcome{step.verdict.reply, step.verdict.refusal, step.verdict.live, true});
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

Outcome decide(Store& store, Game& game, const Request& request, std::uint64_t max_presses) {
    Step step = begin(store, game, request, max_presses);
    while (!step.done) {
        const auto seq = store.append(request.game, step.expected, *step.verdict.append);
        step = after_append(store, game, request, std::move(step), seq, max_presses);
    }
    return *step.done;
}

}  // namespace quillane::referee
