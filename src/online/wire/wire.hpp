// The online game's wire: invite codes, game ids, seat secrets, press names, subjects, and the JSON
// messages that players and referees exchange. No networking here, so both sides and the tests
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/board.hpp"
#include "engine/moves.hpp"
#include "engine/record.hpp"

namespace quillane::online {

// Where Debian keeps the certificate authorities a tls:// server's certificate is checked against.
inline constexpr const char* SYSTEM_CA_FILE = "/etc/ssl/certs/ca-certificates.crt";

// The URLs in a comma-separated list of servers (a cluster's), blanks around them dropped.
std::vector<std::string> server_list(std::string_view urls);

// Why a player's program should not connect to these servers, or empty: a plain nats:// server on
// another computer, when the network is not trusted. Across a network anyone on the way could
// read, change and forge what a plain connection carries (and the NATS C library can be crashed
// by one forged frame); tls:// and loopback are fine.
std::string plain_connection_problem(std::string_view urls, bool trust_network);

// The version every message carries as "v".
inline constexpr int WIRE_VERSION = 1;

// The largest request a referee reads; larger ones are refused as "message too large". Replies
// (a page of history) may be larger, up to what the server lets through.
inline constexpr std::size_t MAX_REQUEST_BYTES = 1024;
// The largest message any side decodes at all.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 8192;
// The most presses a history reply carries; "more" says when there are further ones.
inline constexpr std::size_t HISTORY_PAGE = 100;
// The largest press number on the wire: what a JavaScript number holds exactly.
inline constexpr std::uint64_t MAX_PRESS_NUMBER = (std::uint64_t{1} << 53) - 1;
// A game's longest record, in presses: the referee refuses proposals beyond it, so no one game can
// fill the server's store, and a player believes no record longer than it.
inline constexpr std::uint64_t MAX_PRESSES = 20000;

// ---- Names ----------------------------------------------------------------------------------

// Crockford's Base32: no I, L, O or U, so a code read aloud or copied by hand stays unambiguous.
inline constexpr std::string_view CODE_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t CODE_SYMBOLS = 12;  // 60 random bits

// A fresh invite code from the system's random source, in canonical form (12 upper-case symbols).
// Throws std::runtime_error when the system gives no random bytes.
std::string new_code();
// The canonical code shown in groups of four: "KFR7-M2QX-9TJD".
std::string display_code(std::string_view canonical);

// What parsing made of outside text: the value, or a one-line reason.
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;     // why not, when there is no value
    bool refused = false;  // a reply that was a well-formed refusal; error holds its reason
    std::string token;     // a request's token ("t"), when it carries one
    explicit operator bool() const { return value.has_value(); }
};

// Reads a code as a person typed it: any case, hyphens and blanks ignored, O read as 0, I and L as
// 1. Anything else is refused with a reason.
Parsed<std::string> parse_code(std::string_view text);

// The game's id: 32 lower-case hex digits of SHA-256("quillane-game:" + canonical code). Subjects
// carry it rather than the code, so a subject seen on the wire does not let anyone join.
std::string game_id(std::string_view canonical_code);
bool is_game_id(std::string_view text);

// The game that follows a finished one when both its players agree to a rematch: 32 lower-case
// hex digits of SHA-256("quillane-rematch:" + its id). No invite code gives this id (that would
// take a preimage of SHA-256), so nobody can make the rematch's game before its players do, and
// both of them can always find it from the first game.
std::string rematch_id(std::string_view game);

// A watch code: the game's id (128 bits) in 26 symbols of the invite codes' alphabet, the first of
// them 0 to 7. It names the game's subjects, which every player on the server hears anyway, and
// not its invite code (the id is a one-way hash of it): a watcher can follow the game and read its
// record, and cannot take a seat. Shown in groups of four like an invite code.
inline constexpr std::size_t WATCH_SYMBOLS = 26;
std::string watch_code(std::string_view game);
// Reads a watch code as typed (as parse_code reads an invite code): the game's id, or a reason.
Parsed<std::string> parse_watch_code(std::string_view text);

// A seat's secret: 32 random bytes as 64 lower-case hex digits. Throws std::runtime_error when the
// system gives no random bytes.
std::string new_secret();
bool is_secret(std::string_view text);
// What the referee keeps of a secret: its SHA-256 as 64 lower-case hex digits.
std::string secret_key(std::string_view secret);
// Whether `secret` hashes to `key`, comparing in constant time.
bool secret_matches(std::string_view secret, std::string_view key);

// The lower-case hex SHA-256 of any bytes.
std::string sha256_hex(std::string_view bytes);

// A request's token: 16 random lower-case hex digits that the referee's reply carries back as "t".
// A player takes a reply only when it carries the token of a request it is waiting for, once: a
// reply that another player's request sent its way (by naming its reply subject) carries another.
// Throws std::runtime_error when the system gives no random bytes.
std::string new_token();
bool is_token(std::string_view text);
// A reply (a JSON object) with the request's token added as "t"; as it was when `token` is empty.
std::string with_token(std::string_view reply, std::string_view token);

enum class Seat : std::uint8_t { black, white };
std::string_view seat_name(Seat seat);
std::optional<Seat> parse_seat(std::string_view text);
constexpr Seat other(Seat seat) {
    return seat == Seat::black ? Seat::white : Seat::black;
}
constexpr engine::Stone stone(Seat seat) {
    return seat == Seat::black ? engine::Stone::black : engine::Stone::white;
}

// Presses by name: cells "a1" to "d4" (column a to d from the left, row 1 to 4 from the top), and
// "colour", "neutral", "remove", "end", "elsewhere" (engine/record.hpp).
using engine::parse_press;
using engine::press_name;
// What a seat may do beside pressing: "resign", "offer" (a draw), "accept", "decline" and
// "rematch".
using engine::Act;
using engine::act_name;
using engine::parse_act;

// ---- Subjects -------------------------------------------------------------------------------

inline constexpr std::string_view STREAM = "QUILLANE_GAMES";
inline constexpr std::string_view RECORD_SUBJECTS = "quillane.record.>";
inline constexpr std::string_view QUEUE_GROUP = "referees";
inline constexpr std::string_view CREATE_SUBJECT = "quillane.create";
inline constexpr std::string_view JOIN_SUBJECT = "quillane.join";
std::string propose_subject(std::string_view game);
std::string act_subject(std::string_view game);
std::string history_subject(std::string_view game);
std::string live_subject(std::string_view game);
std::string here_subject(std::string_view game);
std::string record_subject(std::string_view game);
// The game id at the end of a subject of the given kind ("propose", "history", …), if the subject
// is exactly "quillane.<kind>.<id>", or "quillane.<kind>.<partition>.<id>" as the server passes it
// on to the referees, with a well-formed id.
std::optional<std::string> game_of_subject(std::string_view subject, std::string_view kind);

// One referee at a time judges a game: the server puts a partition number before the game id in
// the propose and history subjects (the mapping in server/quillane.conf, whose count must be this
// one), and the referees share the partitions out among themselves. The number is the server's
// hash of the id (32-bit FNV-1a, modulo the count); the players' subjects do not change.
inline constexpr int PARTITIONS = 16;
int partition_of(std::string_view game);
// What a referee serving one partition listens on, e.g. "quillane.propose.3.*".
std::string partition_subject(std::string_view kind, int partition);
// Where referees tell each other they are alive (only referees may publish or listen there).
inline constexpr std::string_view REFEREES_SUBJECT = "quillane.referees";

// ---- Messages -------------------------------------------------------------------------------

struct CreateRequest {
    std::string code;  // canonical
    Seat seat = Seat::black;
    std::string secret;
};
struct JoinRequest {
    std::string code;  // canonical
    std::string secret;
};
struct ProposeRequest {
    Seat seat = Seat::black;
    std::string secret;
    std::uint64_t n = 0;  // the number this press gets in the record: presses before it + 1
    engine::Press press = engine::Press::end_turn;
};
// An act by the seat holding that secret: it goes into the record after the presses made so far.
struct ActRequest {
    Seat seat = Seat::black;
    std::string secret;
    engine::Act act = engine::Act::resign;
};
struct HistoryRequest {
    std::uint64_t from = 1;
};

// An entry of the record as the record, history and live messages carry it: a press, or an act
// (`act` set, `press` then of no meaning). Presses and acts are numbered together, in the record's
// order. An act agreeing to a rematch names the new game (`next`).
struct PressRecord {
    std::uint64_t n = 0;
    Seat seat = Seat::black;
    engine::Press press = engine::Press::end_turn;
    std::optional<engine::Act> act{};
    std::string next{};
    friend bool operator==(const PressRecord&, const PressRecord&) = default;
};
inline PressRecord act_record(std::uint64_t n, Seat seat, engine::Act act, std::string next = {}) {
    return PressRecord{n, seat, engine::Press::elsewhere, act, std::move(next)};
}
// A seat taken, as the record keeps it: the hash of its secret, never the secret.
struct SeatRecord {
    Seat seat = Seat::black;
    std::string key;
    friend bool operator==(const SeatRecord&, const SeatRecord&) = default;
};
// A rematch's game begins with both seats at once, the colours swapped, and the game it follows.
struct SeatsRecord {
    std::string black;  // keys
    std::string white;
    std::string after;  // the finished game's id
    friend bool operator==(const SeatsRecord&, const SeatsRecord&) = default;
};
using Record = std::variant<SeatRecord, PressRecord, SeatsRecord>;

struct SeatReply {  // create and join
    std::string game;
    Seat seat = Seat::black;
};
struct ProposeReply {  // propose and act
    std::uint64_t n = 0;
    std::string next{};  // an act agreeing to a rematch: the new game's id
};
struct HistoryReply {
    std::vector<PressRecord> presses;  // the entries, presses and acts
    bool more = false;
    std::vector<Seat> seats;  // the seats taken
    bool over = false;
    std::string next{};  // the rematch's game, once agreed
};
struct Joined {
    Seat seat = Seat::black;
    friend bool operator==(const Joined&, const Joined&) = default;
};
using Live = std::variant<PressRecord, Joined>;
struct Here {
    Seat seat = Seat::black;
};

// A request with its token ("t", see new_token), when one is given, which its reply carries back.
std::string encode(const CreateRequest& m, std::string_view token = {});
std::string encode(const JoinRequest& m, std::string_view token = {});
std::string encode(const ProposeRequest& m, std::string_view token = {});
std::string encode(const ActRequest& m, std::string_view token = {});
std::string encode(const HistoryRequest& m, std::string_view token = {});
std::string encode(const SeatReply& m);
std::string encode(const ProposeReply& m);
std::string encode(const HistoryReply& m);
std::string encode_record(const Record& m);
std::string encode_live(const Live& m);
std::string encode(const Here& m);
// {"ok":false,"reason":…}
std::string encode_refusal(std::string_view reason);

// Decoding refuses anything but the exact shape (version 1, the right types, known names), with a
// one-line reason that never repeats a secret. Fields it does not know are ignored, so a later
// version may add some. A reply that is a refusal comes back without a value, `refused` set and
// the referee's reason in `error`. A reply decoded with a `token` must carry exactly that token,
// refusal or not; one that does not is no answer to the request ("an answer to another request").
Parsed<CreateRequest> decode_create_request(std::string_view text);
Parsed<JoinRequest> decode_join_request(std::string_view text);
Parsed<ProposeRequest> decode_propose_request(std::string_view text);
Parsed<ActRequest> decode_act_request(std::string_view text);
Parsed<HistoryRequest> decode_history_request(std::string_view text);
Parsed<SeatReply> decode_seat_reply(std::string_view text, std::string_view token = {});
Parsed<ProposeReply> decode_propose_reply(std::string_view text, std::string_view token = {});
Parsed<HistoryReply> decode_history_reply(std::string_view text, std::string_view token = {});
Parsed<Record> decode_record(std::string_view text);
Parsed<Live> decode_live(std::string_view text);
Parsed<Here> decode_here(std::string_view text);

// The referee's reasons that a client may act on.
std::string already_recorded_reason(std::uint64_t n);     // "press 7 is already in the record"
std::string out_of_order_reason(std::uint64_t expected);  // "press out of order: expected 8"
bool is_already_recorded(std::string_view reason);
// Whether a refusal says to ask again later ("busy, try again", "too many requests, try again
// later"): the others are final for that request.
bool is_try_again(std::string_view reason);

}  // namespace quillane::online
