// The referee's judgement of one request against one game's record, with no server: what to reply,
// what to append to the record and what to announce. The NATS side only carries it out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/rules.hpp"
#include "online/wire/wire.hpp"

namespace quillane::referee {

using online::MAX_PRESSES;

// The most messages a game's record holds: its entries and two seats.
inline constexpr std::uint64_t MAX_RECORD_MESSAGES = MAX_PRESSES + 4;

// One game as its record says, rebuilt message by message in the record's order.
class Game {
public:
    // The stream sequence of the game's last record message; 0 while it has none (no such game).
    std::uint64_t last_seq() const { return last_seq_; }
    bool exists() const { return last_seq_ != 0; }
    // Won by a line, resigned or drawn.
    bool over() const { return acts_.over(); }
    const engine::Game& board() const { return board_; }
    const engine::Acts& acts() const { return acts_; }
    // The record's entries, presses and acts, in order.
    const std::vector<online::PressRecord>& presses() const { return presses_; }
    // The key of a taken seat, empty while it is free.
    const std::string& key(online::Seat seat) const { return keys_[static_cast<int>(seat)]; }
    // Whether the secret opens the taken seat (the seat's key is the secret's hash).
    bool opens(online::Seat seat, std::string_view secret) const;
    // The rematch's game, once both seats have agreed to one.
    const std::string& next() const { return next_; }

    // Adds the record's next message, stored at stream sequence `seq`. A message that cannot follow
    // (a seat taken twice, a press out of order or out of turn, a sequence going back) leaves the
    // game as it was and yields the reason: the record is not what a referee wrote.
    std::string add(const online::Record& record, std::uint64_t seq);
    std::string add(std::string_view text, std::uint64_t seq);
    // Steps over a message that could not be added, so that appends still expect the true last
    // sequence.
    void skip(std::uint64_t seq) {
        if (seq > last_seq_) {
            last_seq_ = seq;
        }
    }

private:
    std::uint64_t last_seq_ = 0;
    std::array<std::string, 2> keys_;
    // The secret last seen to open each seat, so that a player's every press is not hashed again:
    // kept only as long as this copy of the game, which hears it at every press anyway.
    mutable std::array<std::string, 2> openers_;
    engine::Game board_;
    engine::Acts acts_;
    std::vector<online::PressRecord> presses_;
    std::string next_;
};

enum class Kind : std::uint8_t { create, join, propose, act, history };

// A request as it arrived, decoded: the game it is about and what it asks.
struct Request {
    Kind kind = Kind::history;
    std::string game;
    std::string token;  // carried back in the reply, when the request had one
    std::variant<online::CreateRequest, online::JoinRequest, online::ProposeRequest,
                 online::ActRequest, online::HistoryRequest>
        body;
    // Whether it may start a game: counted against the sender's allowance of new games, and
    // refused while the store is short of room.
    bool makes_game() const;
};

// Decodes a request on one of the referee's subjects, or yields the one-line reason to refuse it.
std::variant<Request, std::string> read_request(std::string_view subject, std::string_view data);

// What to do about one request.
struct Verdict {
    std::string reply;    // the JSON reply to the requester
    std::string refusal;  // the reason when refused, else empty
    // A refusal a newer record might overturn (a seat since taken, presses since made): worth
    // judging again on a fresh copy before sending it.
    bool may_be_stale = false;
    // To append to the game's record, expecting the game's last sequence, before replying.
    std::optional<online::Record> append;
    // To announce on the game's live subject after the append (or at once when there is none).
    std::optional<online::Live> live;
    // A game to make once the append is done (an agreed rematch's): its id and its first message,
    // appended expecting no message before it. One already made is left as it is.
    std::optional<std::pair<std::string, online::Record>> then_create;
    bool accepted() const { return refusal.empty(); }
};

// `max_presses` is the longest record a game may reach.
Verdict judge(const Game& game, const Request& request, std::uint64_t max_presses = MAX_PRESSES);

// How current a read of the record must be. On a cluster any server's copy may answer a read, and
// one may lag the leader's by a few messages; the stream's leader has the record itself.
enum class Copy : std::uint8_t { any, leader };

// Where the games' records are read from: JetStream for the referee, memory for tests.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    // Adds the game's record messages past game.last_seq() to it, as the given copy has them:
    // false when the store cannot be read.
    virtual bool refresh(const std::string& game_id, Game& game, Copy copy) = 0;
};

// Where they are also written, waiting for each append.
class Store : public RecordReader {
public:
    // Appends one message if the game's last sequence is still `expected`: the new message's
    // sequence, 0 when someone else appended first, nullopt when the store cannot be written.
    virtual std::optional<std::uint64_t> append(const std::string& game_id, std::uint64_t expected,
                                                const online::Record& record) = 0;
};

// The whole handling of one request against a cached copy of its game: judged on the copy, judged
// again on the leader's record before a refusal the copy may have caused, appended expecting the
// copy's last sequence, and after losing a race to another referee, judged and appended once more.
struct Outcome {
    std::string reply;
    std::string refusal;  // empty when accepted
    std::optional<online::Live> live;
    bool appended = false;  // a new message in the record (not a proposal answered again)
    // A game to make before the reply goes (Verdict::then_create).
    std::optional<std::pair<std::string, online::Record>> then_create{};
};
// A request refused for `reason`, which its reply says.
Outcome refused_outcome(const std::string& reason);
Outcome decide(Store& store, Game& cached, const Request& request,
               std::uint64_t max_presses = MAX_PRESSES);

// The same handling in two halves, for a referee that appends without waiting: `begin` judges and
// either answers or says what to append; `after_append` takes the append's result (as
// Store::append gives it) and answers, or says what to append once more after a lost race.
struct Step {
    std::optional<Outcome> done;  // the answer, once there is one
    Verdict verdict;              // while not done: its `append` is to be written,
    std::uint64_t expected = 0;   // expecting this last sequence
    int attempt = 0;
};
Step begin(RecordReader& records, Game& cached, const Request& request,
           std::uint64_t max_presses = MAX_PRESSES);
// The cache may have been let go while the append was on its way: the game is then read again
// from the record next time rather than added to.
Step after_append(RecordReader& records, Game& cached, const Request& request, Step step,
                  std::optional<std::uint64_t> seq, std::uint64_t max_presses = MAX_PRESSES);

}  // namespace quillane::referee
