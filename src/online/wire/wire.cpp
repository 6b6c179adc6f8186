// The online game's wire: names, subjects, and the JSON messages, encoded and strictly decoded.
#include "online/wire/wire.hpp"

#include "online/wire/crypto.hpp"
#include "online/wire/json.hpp"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quillane::online {

namespace {

using Value = rapidjson::Value;

// Two digits a byte, the high half first: 0xa7 gives "a7". The result is in the one form
// is_lower_hex takes, which ids, secrets, keys and tokens are all checked against.
std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Capitals are refused and not folded, so an id or a key has a single spelling and can be compared
// as text.
bool is_lower_hex(std::string_view text, std::size_t size) {
    if (text.size() != size) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A character of outside text as a reason may show it: printable ASCII, else '?'.
char shown(char c) {
    // Holds whether char is signed or not: a byte from 0x80 up is either negative, so below 0x20,
    // or above 0x7f.
    return c >= 0x20 && c < 0x7f ? c : '?';
}

// Whether the bytes are UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(const char* text, rapidjson::SizeType size) {
    rapidjson::MemoryStream in(text, size);
    unsigned codepoint = 0;
    while (in.Tell() < size) {
        if (!rapidjson::UTF8<>::Decode(in, &codepoint)) {
            return false;
        }
    }
    return true;
}

// Builds the document from what rapidjson's reader reads, refusing besides what the reader lets
// by and JSON does not: a string or name that is not UTF-8 once its escapes are read (raw bytes,
// or a \udc00 alone), and a number too large for a double.
class StrictBuilder {
public:
    // Each method answers the reader's event; a false from one of them stops the parse with an
    // error, which is how the extra refusals reach read_json.
    explicit StrictBuilder(rapidjson::Document& doc) : doc_(doc) {}
    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(std::int64_t i) { return doc_.Int64(i); }
    bool Uint64(std::uint64_t u) { return doc_.Uint64(u); }
    bool Double(double d) { return std::isfinite(d) && doc_.Double(d); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // never asked for
    // The reader has already turned escapes into bytes when it calls this, so one check covers raw
    // bytes and escapes alike. Names come the same way through Key.
    bool String(const char* s, rapidjson::SizeType size, bool copy) {
        return is_utf8(s, size) && doc_.String(s, size, copy);
    }
    bool Key(const char* s, rapidjson::SizeType size, bool copy) { return String(s, size, copy); }
    bool StartObject() { return doc_.StartObject(); }
    bool EndObject(rapidjson::SizeType members) { return doc_.EndObject(members); }
    bool StartArray() { return doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return doc_.EndArray(elements); }

private:
    rapidjson::Document& doc_;
};

// A view into the document, good only while the document lives. It carries the length, so that a
// NUL inside the string does not cut it short.
std::string_view text_of(const Value& v) {
    return {v.GetString(), v.GetStringLength()};
}

// Goes by how the number was written: 3 is whole, while 3.0 is read as a double and refused.
bool is_whole(const Value& v) {
    return v.IsInt64() || v.IsUint64();
}

// A whole number as a signed one: those past its range come round to negative ones.
std::int64_t signed_of(const Value& v) {
    // For example 18446744073709551615 comes out as -1.
    return v.IsInt64() ? v.GetInt64() : static_cast<std::int64_t>(v.GetUint64());
}

// ---- Decoding helpers: each returns an empty string when fine, else the reason. ----

struct Reader {
    // A message's values are kept in a buffer of the reader's own, and only a longer one's go on
    // in the heap (8 KiB at a time): the document's allocator otherwise takes 64 KiB from the heap
    // for each message read, and freeing that much makes the C library tidy its heap up each time.
    std::array<char, 2048> buffer;
    // The order of these members matters: the pool works in the buffer above and the document in
    // the pool, so each must be built before the next and destroyed after it.
    rapidjson::MemoryPoolAllocator<> values{buffer.data(), buffer.size(), 8192};
    rapidjson::Document doc{&values};
    const Value* object = nullptr;  // the object whose fields are read: the message, or a press
    // Empty while all is well, and the first reason stays: field() reads nothing more once this is
    // set. So a decoder can ask for one field after another without checking between them, and
    // result() drops whatever was half filled.
    std::string error;

    // Requests and pushed messages carry the version; replies answer for the request's.
    Reader(std::string_view text, std::size_t limit, bool versioned = true) {
        // The size is checked before the parse, so an oversized text costs no parsing. Each of the
        // early returns here leaves `object` null, which is why ok() must be asked before it is
        // used.
        if (text.size() > limit) {
            error = "message too large";
            return;
        }
        if (!read_json(text, doc)) {
            error = "not understood: not JSON";
            return;
        }
        if (!doc.IsObject()) {
            error = "not understood: not a JSON object";
            return;
        }
        object = &doc;
        if (!versioned) {
            return;
        }
        const Value* v = member(doc, "v");
        // Here a missing version and one that is no whole number give the same reason; a whole
        // number of another version is named in the reason below.
        if (v == nullptr || !is_whole(*v)) {
            error = "not understood: no version";
        } else if (signed_of(*v) != WIRE_VERSION) {
            error = "not understood: version " + std::to_string(signed_of(*v));
        }
    }
    // A copy would still point into the first reader: `object` at its document, and the pool at
    // its buffer.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool ok() const { return error.empty(); }
    // Does not ask ok() itself: the caller must, since `object` is null after a failed parse.
    bool has(const char* name) const { return member(*object, name) != nullptr; }

    // The one way to a typed field, for the methods below: it returns null, with the reason set,
    // when the field is missing or `is` turns it down. `what` ends that reason, as in "n is not a
    // whole number".
    const Value* field(const char* name, bool (*is)(const Value&), const char* what) {
        if (!ok()) {
            return nullptr;
        }
        const Value* found = member(*object, name);
        if (found == nullptr) {
            error = std::string("not understood: no ") + name;
            return nullptr;
        }
        if (!is(*found)) {
            error = std::string("not understood: ") + name + " is not " + what;
            return nullptr;
        }
        return found;
    }
    std::optional<std::string> string(const char* name) {
        const Value* j = field(
            name, [](const Value& v) { return v.IsString(); }, "a string");
        return j ? std::optional<std::string>(text_of(*j)) : std::nullopt;
    }
    std::optional<bool> boolean(const char* name) {
        const Value* j = field(
            name, [](const Value& v) { return v.IsBool(); }, "true or false");
        return j ? std::optional<bool>(j->GetBool()) : std::nullopt;
    }
    // Takes `lowest` to MAX_PRESS_NUMBER, both ends included. With a lowest of 1, a 0 is whole but
    // out of range.
    std::optional<std::uint64_t> number(const char* name, std::uint64_t lowest) {
        const Value* j = field(name, is_whole, "a whole number");
        if (!j) {
            return std::nullopt;
        }
        // Negative numbers go first, because GetUint64 below may only be called on a value that
        // fits an unsigned number.
        if (j->IsInt64() && j->GetInt64() < 0) {
            error = std::string("not understood: ") + name + " is out of range";
            return std::nullopt;
        }
        const auto value = j->GetUint64();
        if (value < lowest || value > MAX_PRESS_NUMBER) {
            error = std::string("not understood: ") + name + " is out of range";
            return std::nullopt;
        }
        return value;
    }
    std::optional<Seat> seat(const char* name) {
        const auto text = string(name);
        if (!text) {
            return std::nullopt;
        }
        const auto s = parse_seat(*text);
        if (!s) {
            error = std::string("not understood: ") + name + " is not black or white";
        }
        return s;
    }
    std::optional<engine::Press> press() {
        const auto text = string("press");
        if (!text) {
            return std::nullopt;
        }
        const auto p = parse_press(*text);
        if (!p) {
            error = "unknown press";
        }
        return p;
    }
    std::optional<engine::Act> act() {
        const auto text = string("act");
        if (!text) {
            return std::nullopt;
        }
        const auto a = parse_act(*text);
        if (!a) {
            error = "unknown act";
        }
        return a;
    }
    // A game id, when the field is there (`required` or not).
    std::optional<std::string> game(const char* name, bool required) {
        // An optional field left out gives an empty string, which callers tell from the empty
        // optional of a failed read. A field that is present is checked even when it is optional.
        if (ok() && !required && !has(name)) {
            return std::string();
        }
        const auto text = string(name);
        if (text && !is_game_id(*text)) {
            error = std::string("not understood: ") + name + " is not a game id";
            return std::nullopt;
        }
        return text;
    }
    std::optional<std::string> secret() {
        const auto text = string("secret");
        if (text && !is_secret(*text)) {
            error = "not understood: secret is not 64 lower-case hex digits";
            return std::nullopt;
        }
        return text;
    }
    std::optional<std::string> code() {
        const auto text = string("code");
        if (!text) {
            return std::nullopt;
        }
        auto parsed = parse_code(*text);
        // parse_code is lenient with what people type; the wire is not. Comparing its result with
        // the text lets through only the canonical form, so a code with dashes or small letters is
        // refused here though parse_code reads it.
        if (!parsed || *parsed.value != *text) {
            error = "not understood: code is not 12 code symbols";
            return std::nullopt;
        }
        return parsed.value;
    }
    // A request's token, when it carries one.
    std::string token() {
        if (!ok() || !has("t")) {
            return {};
        }
        const auto text = string("t");
        if (text && !is_token(*text)) {
            error = "not understood: t is not a request token";
        }
        return text.value_or(std::string());
    }
    // For replies: whether the reply carries the token asked for (always, when none is).
    bool answers(std::string_view expected) {
        // An earlier error still counts when no token is expected: the answer is then ok() and not
        // simply true.
        if (!ok() || expected.empty()) {
            return ok();
        }
        const Value* t = member(*object, "t");
        if (t == nullptr || !t->IsString() || text_of(*t) != expected) {
            error = "an answer to another request";
            return false;
        }
        return true;
    }
    // For replies: a refusal is reported as such, with the referee's reason.
    bool refusal() {
        if (!ok()) {
            return false;
        }
        const auto ok_field = boolean("ok");
        if (!ok_field) {
            return false;
        }
        if (!*ok_field) {
            const auto reason = string("reason");
            if (reason) {
                error = *reason;
                for (char& c : error) {
                    c = shown(c);
                }
                return true;
            }
        }
        return false;
    }

    template <typename T>
    Parsed<T> result(T value) const {
        // Either the value or the reason is set, never both; a decoder may therefore pass a value
        // whose fields were only partly read.
        Parsed<T> out;
        if (ok()) {
            out.value = std::move(value);
        } else {
            out.error = error;
        }
        return out;
    }
    // A request's result, with the token its reply must carry.
    template <typename T>
    Parsed<T> request(T value) {
        // Read before result(), because a malformed token sets the error that result() must see.
        std::string t = token();
        auto out = result(std::move(value));
        out.token = std::move(t);
        return out;
    }
};

template <typename T>
Parsed<T> refused(const std::string& reason) {
    // The flag tells a referee's no from a reply that could not be read, as both carry a reason in
    // `error`.
    Parsed<T> out;
    out.error = reason;
    out.refused = true;
    return out;
}

}  // namespace

// ---- JSON -----------------------------------------------------------------------------------

bool read_json(std::string_view text, rapidjson::Document& doc) {
    rapidjson::MemoryStream bytes(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
    rapidjson::Reader reader;
    bool read = false;
    // The builder stands between RapidJSON's reader and the document: the reader's events pass
    // through its checks before the document takes them.
    const auto build = [&](rapidjson::Document& d) {
        StrictBuilder builder(d);
        read = !reader.Parse<rapidjson::kParseIterativeFlag>(in, builder).IsError();
        return read;
    };
    // Populate takes over the built value only if the function returns true, and reports nothing
    // itself; hence the separate `read`.
    doc.Populate(build);
    return read;
}

// The search runs to the end even after a match, since a later field of the same name replaces it.
// `object` must be a JSON object: MemberBegin may not be called on another kind of value.
const Value* member(const Value& object, std::string_view name) {
    const Value* found = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (text_of(it->name) == name) {
            found = &it->value;
        }
    }
    return found;
}

// ---- Names ----------------------------------------------------------------------------------

std::string new_code() {
    std::array<unsigned char, CODE_SYMBOLS> bytes{};
    random_bytes(bytes.data(), bytes.size());
    std::string code;
    for (const unsigned char b : bytes) {
        // Each symbol stands for 8 of the 256 byte values, so none is favoured. Byte 229, for
        // example, gives 229 & 31 = 5, the symbol at position 5.
        code += CODE_ALPHABET[b & 31];  // 32 symbols: the low five bits are uniform
    }
    return code;
}

// A dash before every fourth symbol except the first: ABCDEFGHJKMN is shown as ABCD-EFGH-JKMN.
// read_symbols leaves the dashes out again.
std::string display_code(std::string_view canonical) {
    std::string out;
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        if (i > 0 && i % 4 == 0) {
            out += '-';
        }
        out += canonical[i];
    }
    return out;
}

namespace {

// The symbols of a code as typed: dashes and blanks left out, letters read as capitals, O as 0 and
// I or L as 1. `what` names the code in the reasons ("invite code", "watch code").
Parsed<std::string> read_symbols(std::string_view text, const std::string& what,
                                 std::size_t longest, std::size_t symbols) {
    Parsed<std::string> out;
    // The limit is on the text as typed, dashes and blanks included, and comes before the loop so
    // that a huge paste is not read through.
    if (text.size() > longest) {
        out.error = what + " is too long";
        return out;
    }
    std::string code;
    for (const char raw : text) {
        if (raw == '-' || raw == ' ' || raw == '\t') {
            continue;
        }
        char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 'a' + 'A') : raw;
        if (c == 'O') {
            c = '0';
        } else if (c == 'I' || c == 'L') {
            c = '1';
        }
        if (CODE_ALPHABET.find(c) == std::string_view::npos) {
            // Names the character as it was typed, not its capital, so that the player can find
            // it.
            out.error = what + " has '" + shown(raw) + "', which is not a code symbol";
            return out;
        }
        code += c;
    }
    // Counted after dashes and blanks are dropped, so how the code was grouped does not matter.
    if (code.size() != symbols) {
        out.error = what + " has " + std::to_string(code.size()) + " symbols, not " +
                    std::to_string(symbols);
        return out;
    }
    out.value = std::move(code);
    return out;
}

}  // namespace

Parsed<std::string> parse_code(std::string_view text) {
    return read_symbols(text, "invite code", 64, CODE_SYMBOLS);
}

std::string sha256_hex(std::string_view bytes) {
    const auto digest = sha256(bytes);
    return hex(digest.data(), digest.size());
}

// The first 32 of 64 hex digits, so 128 bits. Everyone who holds the code comes to the same id
// without asking, while the id does not give the code back. The prefix keeps these ids apart from
// those of rematch_id, which hashes under another. Changing either would give existing codes other
// games.
std::string game_id(std::string_view canonical_code) {
    return sha256_hex("quillane-game:" + std::string(canonical_code)).substr(0, 32);
}

bool is_game_id(std::string_view text) {
    return is_lower_hex(text, 32);
}

// Follows from the finished game's id alone, so both players, and a watcher who knows only that
// id, can work it out. Watcher::take() compares a rematch entry's next game with it.
std::string rematch_id(std::string_view game) {
    return sha256_hex("quillane-rematch:" + std::string(game)).substr(0, 32);
}

// Needs a valid game id, 32 lower-case hex digits: nothing is checked here. With the two zero bits
// in front there are 130 bits, which make 26 symbols exactly. An id that begins with f starts with
// the bits 00111, so with the symbol at position 7. parse_watch_code undoes this.
std::string watch_code(std::string_view game) {
    // 128 bits, five at a time from the top: the first symbol holds the three highest.
    std::string out;
    int bit = -2;  // the two bits above the id, always zero
    while (bit < 128) {
        int value = 0;
        for (int k = 0; k < 5; ++k, ++bit) {
            int b = 0;
            if (bit >= 0) {
                // Four bits to a hex digit, the highest first. Bit 5 is in digit 1, shifted down
                // by 3 - 1 = 2; if that digit is a (1010), the bit is 0.
                const char c = game[static_cast<std::size_t>(bit / 4)];
                const int nibble = c <= '9' ? c - '0' : c - 'a' + 10;
                b = (nibble >> (3 - bit % 4)) & 1;
            }
            value = value * 2 + b;
        }
        out += CODE_ALPHABET[static_cast<std::size_t>(value)];
    }
    return out;
}

Parsed<std::string> parse_watch_code(std::string_view text) {
    // Read as an invite code is, symbol by symbol.
    Parsed<std::string> out;
    const auto read = read_symbols(text, "watch code", 96, WATCH_SYMBOLS);
    if (!read) {
        out.error = read.error;
        return out;
    }
    const std::string& symbols = *read.value;
    // The two highest bits of the first symbol lie above the id and must be zero, which leaves
    // positions 0 to 7. Without this check they would be dropped in silence, and several codes
    // would name one game. symbols[0] exists, because read_symbols has checked the count.
    if (CODE_ALPHABET.find(symbols[0]) > 7) {
        out.error = "watch code begins with '" + std::string(1, symbols[0]) +
                    "': a watch code begins with 0 to 7";
        return out;
    }
    std::string id;
    int bits = 0;
    int value = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const int v = static_cast<int>(CODE_ALPHABET.find(symbols[i]));
        for (int k = 4; k >= 0; --k) {
            if (i == 0 && k > 2) {
                continue;  // the two bits above the id
            }
            // Bits gather here until four make a hex digit. Symbols at positions 7 and 16 give 111
            // and 10000, so f and then 0. The first symbol brings 3 bits and each other one 5: 3 +
            // 25 * 5 = 128, which fills 32 digits with nothing left over.
            value = value * 2 + ((v >> k) & 1);
            if (++bits == 4) {
                id += "0123456789abcdef"[value];
                bits = 0;
                value = 0;
            }
        }
    }
    out.value = std::move(id);
    return out;
}

// 32 random bytes make the 64 digits is_secret asks for; the two lengths must change together.
std::string new_secret() {
    std::array<unsigned char, 32> bytes{};
    random_bytes(bytes.data(), bytes.size());
    return hex(bytes.data(), bytes.size());
}

bool is_secret(std::string_view text) {
    return is_lower_hex(text, 64);
}

// Hashes the secret's hex text as it stands, not the 32 bytes it spells. The result has the 64
// digits decode_record wants of a seat's key.
std::string secret_key(std::string_view secret) {
    return sha256_hex(secret);
}

// 8 random bytes make the 16 digits of is_token. The token lets a reply be matched with its
// request: with_token puts it in the reply and Reader::answers compares it.
std::string new_token() {
    std::array<unsigned char, 8> bytes{};
    random_bytes(bytes.data(), bytes.size());
    return hex(bytes.data(), bytes.size());
}

bool is_token(std::string_view text) {
    return is_lower_hex(text, 16);
}

// Puts the token into a reply already encoded, without parsing it: {"ok":true} becomes
// {"t":"...","ok":true}. The token goes first, out of the order of names the encoders keep, which
// the decoders do not mind as they look fields up by name. A reply that is no object goes back
// unchanged.
std::string with_token(std::string_view reply, std::string_view token) {
    if (token.empty() || reply.empty() || reply.front() != '{') {
        return std::string(reply);
    }
    // Tokens are hex digits: nothing in them needs escaping.
    std::string out = "{\"t\":\"" + std::string(token) + "\"";
    // An empty object, "{}", has no field to part from the token, and a comma there would not be
    // JSON.
    if (reply.size() > 2) {
        out += ',';
    }
    out.append(reply.substr(1));
    return out;
}

// Takes the secret itself and the key kept for it, in that order. The sizes are compared first
// because same_bytes reads key.size() bytes from both.
bool secret_matches(std::string_view secret, std::string_view key) {
    const std::string actual = secret_key(secret);
    return key.size() == actual.size() && same_bytes(actual.data(), key.data(), key.size());
}

std::string_view seat_name(Seat seat) {
    return seat == Seat::black ? "black" : "white";
}

std::optional<Seat> parse_seat(std::string_view text) {
    if (text == "black") {
        return Seat::black;
    }
    if (text == "white") {
        return Seat::white;
    }
    return std::nullopt;
}

// ---- Subjects -------------------------------------------------------------------------------

std::string propose_subject(std::string_view game) {
    return "quillane.propose." + std::string(game);
}
std::string act_subject(std::string_view game) {
    return "quillane.act." + std::string(game);
}
std::string history_subject(std::string_view game) {
    return "quillane.history." + std::string(game);
}
std::string live_subject(std::string_view game) {
    return "quillane.live." + std::string(game);
}
std::string here_subject(std::string_view game) {
    return "quillane.here." + std::string(game);
}
std::string record_subject(std::string_view game) {
    return "quillane.record." + std::string(game);
}

// Undoes the subject functions above for one kind, with or without a partition: kind "act" finds
// the same game in quillane.act.<id> and quillane.act.7.<id>. Anything else gives none.
std::optional<std::string> game_of_subject(std::string_view subject, std::string_view kind) {
    // "quillane.<kind>.", read in place: the referee reads one at every request.
    constexpr std::string_view root = "quillane.";
    // The order of these tests matters: substr throws when it starts past the end, and each test
    // makes sure that the next one starts within the subject. A subject that ends right after its
    // kind gives an empty piece, not a dot, and is refused.
    if (!subject.starts_with(root) || subject.substr(root.size(), kind.size()) != kind ||
        subject.substr(root.size() + kind.size(), 1) != ".") {
        return std::nullopt;
    }
    std::string_view id = subject.substr(root.size() + kind.size() + 1);
    // A partition the server put in front: one or two digits, below the count.
    if (const auto dot = id.find('.'); dot != std::string_view::npos) {
        const std::string_view number = id.substr(0, dot);
        // Each partition has one spelling, so 7 is taken and 07 is not. The length and digit tests
        // come before stoi, which would throw on text without digits and on a number too large.
        if (number.empty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) ||
            (number.size() == 2 && number[0] == '0') ||
            std::stoi(std::string(number)) >= PARTITIONS) {
            return std::nullopt;
        }
        id = id.substr(dot + 1);
    }
    if (!is_game_id(id)) {
        return std::nullopt;
    }
    return std::string(id);
}

// Must come to the same number as the server's own mapping, or requests for a game would be looked
// for under another partition. The result is from 0 to PARTITIONS - 1, the range game_of_subject
// accepts.
int partition_of(std::string_view game) {
    // The server's partition(): FNV-1a over the token's bytes.
    std::uint32_t hash = 2166136261u;
    for (const char c : game) {
        // Through unsigned char, so that a byte from 0x80 up is not widened with its sign; the
        // multiplication wraps at 32 bits, as the hash is defined.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return static_cast<int>(hash % PARTITIONS);
}

// One partition's subjects for all its games: kind "act" and partition 3 give quillane.act.3.*,
// where the star stands for the game id.
std::string partition_subject(std::string_view kind, int partition) {
    return "quillane." + std::string(kind) + "." + std::to_string(partition) + ".*";
}

// ---- Messages -------------------------------------------------------------------------------

namespace {

// A message as it goes on the wire: one object, its fields written in the order of their names
// (every encoder below gives them so), with no blanks, as every build of the game writes them.
class Message {
public:
    // Opens the object that done() closes; the methods between return the message itself so that
    // calls can be chained. Nothing here sorts the fields, so whoever adds one to an encoder must
    // put it in its place by name.
    Message() { out_.StartObject(); }
    // The writer escapes quotes and control characters, so the value may be any UTF-8 text.
    Message& text(const char* name, std::string_view value) {
        out_.Key(name);
        out_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
        return *this;
    }
    Message& number(const char* name, std::uint64_t value) {
        out_.Key(name);
        out_.Uint64(value);
        return *this;
    }
    Message& truth(const char* name, bool value) {
        out_.Key(name);
        out_.Bool(value);
        return *this;
    }
    // A request's token, which goes just before the version.
    Message& token(std::string_view token) { return token.empty() ? *this : text("t", token); }
    Message& version() { return number("v", WIRE_VERSION); }
    // A press or an act, as the record, the history and the live messages carry it: with the
    // record's kind and the version when given.
    Message& press(const PressRecord& p, const char* kind = nullptr, bool versioned = false) {
        // An act and a press exclude each other: the entry carries "act" or "press", and
        // press_record tells them apart by the presence of "act". The tests are split up to keep
        // the names in order: act, kind, n, next, press, seat, v.
        if (p.act) {
            text("act", act_name(*p.act));
        }
        if (kind != nullptr) {
            text("kind", kind);
        }
        number("n", p.n);
        if (p.act && !p.next.empty()) {
            text("next", p.next);
        }
        if (!p.act) {
            text("press", press_name(p.press));
        }
        text("seat", seat_name(p.seat));
        return versioned ? version() : *this;
    }
    Message& presses(const char* name, const std::vector<PressRecord>& presses) {
        out_.Key(name);
        out_.StartArray();
        for (const auto& p : presses) {
            out_.StartObject();
            // Neither kind nor version here: the list's own message says what its entries are.
            press(p);
            // The writer keeps count of members and elements itself and makes no use of the number
            // passed, here and below.
            out_.EndObject(0);
        }
        out_.EndArray(0);
        return *this;
    }
    Message& seats(const char* name, const std::vector<Seat>& seats) {
        out_.Key(name);
        out_.StartArray();
        for (const Seat s : seats) {
            const std::string_view seat = seat_name(s);
            out_.String(seat.data(), static_cast<rapidjson::SizeType>(seat.size()));
        }
        out_.EndArray(0);
        return *this;
    }
    // To be called once, at the end. The text is copied out, as the buffer goes with the message.
    std::string done() {
        out_.EndObject(0);
        return {buffer_.GetString(), buffer_.GetSize()};
    }

private:
    using Pool = rapidjson::MemoryPoolAllocator<>;
    using Text = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, Pool>;
    // Written within a buffer of the message's own, and only a longer one goes on in the heap
    // (8 KiB at a time): the writer and its text would otherwise each take from the heap for
    // every message, which the referee writes three of at each press.
    std::array<char, 1024> room_;
    // As in Reader, the order of members matters: the pool uses the room above, and the text and
    // the writer use the pool.
    Pool pool_{room_.data(), room_.size(), 8192};
    Text buffer_{&pool_};
    rapidjson::Writer<Text, rapidjson::UTF8<>, rapidjson::UTF8<>, Pool> out_{buffer_, &pool_};
};

}  // namespace

std::string encode(const CreateRequest& m, std::string_view token) {
    // The chain works on a temporary that lives to the end of the statement; done() returns a
    // string of its own, so nothing refers to it afterwards.
    return Message()
        .text("code", m.code)
        .text("seat", seat_name(m.seat))
        .text("secret", m.secret)
        .token(token)
        .version()
        .done();
}
std::string encode(const JoinRequest& m, std::string_view token) {
    return Message().text("code", m.code).text("secret", m.secret).token(token).version().done();
}
std::string encode(const ProposeRequest& m, std::string_view token) {
    return Message()
        .number("n", m.n)
        .text("press", press_name(m.press))
        .text("seat", seat_name(m.seat))
        .text("secret", m.secret)
        .token(token)
        .version()
        .done();
}
std::string encode(const ActRequest& m, std::string_view token) {
    return Message()
        .text("act", act_name(m.act))
        .text("seat", seat_name(m.seat))
        .text("secret", m.secret)
        .token(token)
        .version()
        .done();
}
std::string encode(const HistoryRequest& m, std::string_view token) {
    return Message().number("from", m.from).token(token).version().done();
}
std::string encode(const SeatReply& m) {
    return Message().text("game", m.game).truth("ok", true).text("seat", seat_name(m.seat)).done();
}
std::string encode(const ProposeReply& m) {
    Message out;
    out.number("n", m.n);
    // Left out when there is none, and not sent empty: Reader::game takes a missing field as none,
    // but refuses an empty string as no game id.
    if (!m.next.empty()) {
        out.text("next", m.next);
    }
    return out.truth("ok", true).done();
}
std::string encode(const HistoryReply& m) {
    Message out;
    out.truth("more", m.more);
    if (!m.next.empty()) {
        out.text("next", m.next);
    }
    return out.truth("ok", true)
        .truth("over", m.over)
        .presses("presses", m.presses)
        .seats("seats", m.seats)
        .done();
}
std::string encode_record(const Record& m) {
    // Each kind of record names itself in "kind", by which decode_record chooses how to read it.
    // For a press or an act the name follows from whether the entry holds an act, so the two
    // cannot disagree.
    if (const auto* s = std::get_if<SeatRecord>(&m)) {
        return Message()
            .text("key", s->key)
            .text("kind", "seat")
            .text("seat", seat_name(s->seat))
            .version()
            .done();
    }
    if (const auto* s = std::get_if<SeatsRecord>(&m)) {
        return Message()
            .text("after", s->after)
            .text("black", s->black)
            .text("kind", "seats")
            .version()
            .text("white", s->white)
            .done();
    }
    const auto& p = std::get<PressRecord>(m);
    return Message().press(p, p.act ? "act" : "press", true).done();
}
// Live messages carry no kind: decode_live knows a joined player by the field "joined" and takes
// all else for an entry.
std::string encode_live(const Live& m) {
    if (const auto* j = std::get_if<Joined>(&m)) {
        return Message().text("joined", seat_name(j->seat)).version().done();
    }
    return Message().press(std::get<PressRecord>(m), nullptr, true).done();
}
std::string encode(const Here& m) {
    return Message().text("seat", seat_name(m.seat)).version().done();
}
// The counterpart of Reader::refusal, which needs both fields to take a reply for a refusal.
std::string encode_refusal(std::string_view reason) {
    return Message().truth("ok", false).text("reason", reason).done();
}

// This and the request decoders below read all their fields and leave it to the reader to stop at
// the first fault. When several are wrong, the order of reading settles which reason is given:
// here the code, then the seat, then the secret.
Parsed<CreateRequest> decode_create_request(std::string_view text) {
    Reader r(text, MAX_REQUEST_BYTES);
    CreateRequest m;
    if (auto code = r.code()) {
        m.code = *code;
    }
    if (auto seat = r.seat("seat")) {
        m.seat = *seat;
    }
    if (auto secret = r.secret()) {
        m.secret = *secret;
    }
    return r.request(std::move(m));
}

Parsed<JoinRequest> decode_join_request(std::string_view text) {
    Reader r(text, MAX_REQUEST_BYTES);
    JoinRequest m;
    if (auto code = r.code()) {
        m.code = *code;
    }
    if (auto secret = r.secret()) {
        m.secret = *secret;
    }
    return r.request(std::move(m));
}

Parsed<ProposeRequest> decode_propose_request(std::string_view text) {
    Reader r(text, MAX_REQUEST_BYTES);
    ProposeRequest m;
    if (auto seat = r.seat("seat")) {
        m.seat = *seat;
    }
    if (auto secret = r.secret()) {
        m.secret = *secret;
    }
    // Numbers in the record start at 1, so a 0 is refused here.
    if (auto n = r.number("n", 1)) {
        m.n = *n;
    }
    if (auto press = r.press()) {
        m.press = *press;
    }
    return r.request(std::move(m));
}

Parsed<ActRequest> decode_act_request(std::string_view text) {
    Reader r(text, MAX_REQUEST_BYTES);
    ActRequest m;
    if (auto seat = r.seat("seat")) {
        m.seat = *seat;
    }
    if (auto secret = r.secret()) {
        m.secret = *secret;
    }
    if (auto act = r.act()) {
        m.act = *act;
    }
    return r.request(std::move(m));
}

Parsed<HistoryRequest> decode_history_request(std::string_view text) {
    Reader r(text, MAX_REQUEST_BYTES);
    HistoryRequest m;
    if (auto from = r.number("from", 1)) {
        m.from = *from;
    }
    return r.request(std::move(m));
}

namespace {

// Reads one entry, from a list or from a whole message, with the reader's usual methods: `object`
// points at the entry meanwhile. None is returned only with the reader's error set.
std::optional<PressRecord> press_record(Reader& r, const Value& j) {
    if (!j.IsObject()) {
        r.error = "not understood: a press is not an object";
        return std::nullopt;
    }
    // Kept so that the caller's next fields are read from the message again and not from this
    // entry. The return above comes before the switch, so it has nothing to put back.
    const Value* message = r.object;
    r.object = &j;
    PressRecord p;
    if (auto n = r.number("n", 1)) {
        p.n = *n;
    }
    if (auto seat = r.seat("seat")) {
        p.seat = *seat;
    }
    // An entry with "act" is read as an act, and a "press" beside it is not looked at. Its own
    // press is set to a fixed value, as an act has none.
    if (r.ok() && r.has("act")) {
        if (auto act = r.act()) {
            p.act = *act;
            p.press = engine::Press::elsewhere;
        }
        if (auto next = r.game("next", false)) {
            p.next = *next;
        }
        // Whether the id is the right one is not settled here, only that no other act carries one.
        if (r.ok() && !p.next.empty() && p.act != engine::Act::rematch) {
            r.error = "not understood: next is only for a rematch";
        }
    } else if (auto press = r.press()) {
        p.press = *press;
    }
    r.object = message;
    return r.ok() ? std::optional<PressRecord>(p) : std::nullopt;
}

}  // namespace

Parsed<SeatReply> decode_seat_reply(std::string_view text, std::string_view token) {
    Reader r(text, MAX_MESSAGE_BYTES, false);
    // The token is compared before "ok" is read, so that a refusal meant for another request is
    // not taken for this one's. For a reply that is accepted both calls leave the error empty and
    // reading goes on; on any other failure the reads below do nothing and result() returns the
    // reason.
    if (r.answers(token) && r.refusal()) {
        return refused<SeatReply>(r.error);
    }
    SeatReply m;
    if (auto game = r.string("game")) {
        if (!is_game_id(*game)) {
            r.error = "not understood: game is not a game id";
        }
        m.game = *game;
    }
    if (auto seat = r.seat("seat")) {
        m.seat = *seat;
    }
    return r.result(std::move(m));
}

Parsed<ProposeReply> decode_propose_reply(std::string_view text, std::string_view token) {
    Reader r(text, MAX_MESSAGE_BYTES, false);
    if (r.answers(token) && r.refusal()) {
        return refused<ProposeReply>(r.error);
    }
    ProposeReply m;
    if (auto n = r.number("n", 1)) {
        m.n = *n;
    }
    // Present only when the proposal led to another game; otherwise m.next stays empty.
    if (auto next = r.game("next", false)) {
        m.next = *next;
    }
    return r.result(m);
}

Parsed<HistoryReply> decode_history_reply(std::string_view text, std::string_view token) {
    Reader r(text, MAX_MESSAGE_BYTES, false);
    if (r.answers(token) && r.refusal()) {
        return refused<HistoryReply>(r.error);
    }
    HistoryReply m;
    const auto is_list = [](const Value& v) { return v.IsArray(); };
    if (const Value* presses = r.field("presses", is_list, "a list")) {
        // Stops at the first bad entry, whose reason the reader then holds; the whole reply fails,
        // not just the entry. That the numbers follow one another is not checked here:
        // Watcher::handle does that for the pages it gets.
        for (const Value& p : presses->GetArray()) {
            auto record = press_record(r, p);
            if (!record) {
                break;
            }
            m.presses.push_back(*record);
        }
    }
    if (auto more = r.boolean("more")) {
        m.more = *more;
    }
    if (const Value* seats = r.field("seats", is_list, "a list")) {
        for (const Value& s : seats->GetArray()) {
            // The items of this list are plain strings without names, so the reader's seat()
            // cannot read them and the error is set by hand.
            const auto seat = s.IsString() ? parse_seat(text_of(s)) : std::nullopt;
            if (!seat) {
                r.error = "not understood: seats holds something else than black or white";
                break;
            }
            m.seats.push_back(*seat);
        }
    }
    if (auto over = r.boolean("over")) {
        m.over = *over;
    }
    if (auto next = r.game("next", false)) {
        m.next = *next;
    }
    return r.result(std::move(m));
}

Parsed<Record> decode_record(std::string_view text) {
    Reader r(text, MAX_MESSAGE_BYTES);
    const auto kind = r.string("kind");
    // Also the way out when the text was too large, no JSON or of another version: string() then
    // returns none and the first reason stays.
    if (!kind) {
        return r.result(Record{});
    }
    if (*kind == "seat") {
        SeatRecord s;
        if (auto seat = r.seat("seat")) {
            s.seat = *seat;
        }
        if (auto key = r.string("key")) {
            if (!is_lower_hex(*key, 64)) {
                r.error = "not understood: key is not 64 lower-case hex digits";
            }
            s.key = *key;
        }
        return r.result(Record{s});
    }
    if (*kind == "press" || *kind == "act") {
        const auto p = press_record(r, r.doc);
        // The kind and the content must agree: a "press" that holds an act is refused, as is an
        // "act" without one.
        if (p && p->act.has_value() != (*kind == "act")) {
            r.error = "not understood: kind";
        }
        // The empty entry only fills the place: without p the error is set, and result() returns
        // that alone.
        return r.result(Record{p.value_or(PressRecord{})});
    }
    if (*kind == "seats") {
        SeatsRecord s;
        // Both keys are read and checked alike, each put into its own field of the record; if
        // black's is bad, white's is not read.
        for (auto [name, key] : {std::pair{"black", &s.black}, std::pair{"white", &s.white}}) {
            if (auto text = r.string(name)) {
                if (!is_lower_hex(*text, 64)) {
                    r.error =
                        std::string("not understood: ") + name + " is not 64 lower-case hex digits";
                }
                *key = *text;
            }
        }
        // Required, unlike "next" elsewhere: a record of this kind without the earlier game is
        // refused.
        if (auto after = r.game("after", true)) {
            s.after = *after;
        }
        return r.result(Record{s});
    }
    r.error = "not understood: kind";
    return r.result(Record{});
}

Parsed<Live> decode_live(std::string_view text) {
    Reader r(text, MAX_MESSAGE_BYTES);
    if (r.ok() && r.has("joined")) {
        Joined j;
        if (auto seat = r.seat("joined")) {
            j.seat = *seat;
        }
        return r.result(Live{j});
    }
    // Needed to keep the reason: after a failed parse the document is no object, and press_record
    // would replace the error with its own.
    if (!r.ok()) {
        return r.result(Live{});
    }
    const auto p = press_record(r, r.doc);
    return r.result(Live{p.value_or(PressRecord{})});
}

Parsed<Here> decode_here(std::string_view text) {
    Reader r(text, MAX_REQUEST_BYTES);
    Here m;
    if (auto seat = r.seat("seat")) {
        m.seat = *seat;
    }
    return r.result(m);
}

// is_already_recorded recognises this very wording, so the two must change together.
std::string already_recorded_reason(std::uint64_t n) {
    return "press " + std::to_string(n) + " is already in the record";
}

std::string out_of_order_reason(std::uint64_t expected) {
    return "press out of order: expected " + std::to_string(expected);
}

// Takes "press 7 is already in the record" and nothing looser: the head, at least one digit and
// only digits, then the tail.
bool is_already_recorded(std::string_view reason) {
    constexpr std::string_view head = "press ";
    constexpr std::string_view tail = " is already in the record";
    // The size test keeps head and tail from overlapping, demands something between them, and lets
    // the subtractions below not wrap round.
    if (reason.size() <= head.size() + tail.size() || reason.substr(0, head.size()) != head ||
        reason.substr(reason.size() - tail.size()) != tail) {
        return false;
    }
    for (const char c : reason.substr(head.size(), reason.size() - head.size() - tail.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Goes by how the reason ends, so a refusal that is worth repeating must finish with one of these
// two phrases, without a full stop.
bool is_try_again(std::string_view reason) {
    return reason.ends_with("try again") || reason.ends_with("try again later");
}

// Splits at commas, trims spaces at both ends and drops empty pieces: "a, b,,c" gives a, b and c,
// in that order.
std::vector<std::string> server_list(std::string_view urls) {
    std::vector<std::string> out;
    while (!urls.empty()) {
        const auto comma = urls.find(',');
        std::string_view url = urls.substr(0, comma);
        while (!url.empty() && url.front() == ' ') {
            url.remove_prefix(1);
        }
        while (!url.empty() && url.back() == ' ') {
            url.remove_suffix(1);
        }
        if (!url.empty()) {
            out.emplace_back(url);
        }
        // The last piece needs its own case: npos + 1 is 0, so substr would give the whole text
        // again and the loop would not end.
        urls = comma == std::string_view::npos ? std::string_view{} : urls.substr(comma + 1);
    }
    return out;
}

// An empty result means no objection. The servers are looked at in order, and the first that is a
// plain connection to another computer gives the reason; one local address does not excuse the
// others in the list.
std::string plain_connection_problem(std::string_view urls, bool trust_network) {
    if (trust_network) {
        return {};
    }
    for (const std::string& url : server_list(urls)) {
        const auto scheme_end = url.find("://");
        // An address without a scheme counts as nats, so a bare host name is checked too.
        const std::string scheme =
            scheme_end == std::string::npos ? "nats" : url.substr(0, scheme_end);
        if (scheme != "nats") {
            continue;  // tls://, and the page's ws:// and wss://, which its browser checks
        }
        std::string host = scheme_end == std::string::npos ? url : url.substr(scheme_end + 3);
        // The last '@' ends the user part, since a password may hold one itself.
        if (const auto at = host.rfind('@'); at != std::string::npos) {
            host = host.substr(at + 1);
        }
        // An IPv6 address has colons of its own, so its brackets mark it off: [::1]:4222 gives
        // ::1. Any other host ends at the first colon, where the port begins.
        if (!host.empty() && host.front() == '[') {
            host = host.substr(1, host.find(']') - 1);
        } else {
            host = host.substr(0, host.find(':'));
        }
        // The whole 127 range is this computer. Only digits and dots may follow, so that a name
        // such as 127.example is not taken for an address.
        const bool loopback = host == "localhost" || host == "::1" ||
                              (host.rfind("127.", 0) == 0 &&
                               host.find_first_not_of("0123456789.") == std::string::npos);
        if (!loopback) {
            return "the server " + url +
                   " is a plain connection to another computer, which anyone on the way could "
                   "read and change: use tls://, or --trust-network on a network you trust";
        }
    }
    return {};
}

}  // namespace quillane::online
