// A game's record: press and act names, the acts' rules, and the record's text form read and
// written.
#include "engine/record.hpp"

#include <ctime>

#include "engine/moves.hpp"

namespace quillane::engine {
namespace {

// A word of outside text as a reason may show it: printable ASCII only, and not too long.
std::string shown(std::string_view word) {
    std::string out;
    for (const char c : word.substr(0, 40)) {
        out += (c >= 0x20 && c <= 0x7e) ? c : '?';
    }
    // A text of exactly 40 bytes is shown whole; one of 41 becomes its first 40 and three dots.
    return word.size() > 40 ? out + "..." : out;
}

// Upper-case digits are refused, so an id has a single spelling and can be compared as plain text.
bool is_game_id(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Takes off blanks and tabs only; other control characters stay in, for take_header to refuse. A
// text of nothing but blanks becomes empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// The inverse of parse_press. These words are what saved records hold, so a changed name would
// make existing records unreadable.
std::string press_name(Press press) {
    switch (press) {
        case Press::colour:
            return "colour";
        case Press::neutral:
            return "neutral";
        case Press::remove:
            return "remove";
        case Press::end_turn:
            return "end";
        case Press::elsewhere:
            return "elsewhere";
        default:
            // The values below the named ones are the cells, 0 to 15.
            return cell_name(static_cast<int>(press));
    }
}

std::optional<Press> parse_press(std::string_view text) {
    if (text.size() == 2 && text[0] >= 'a' && text[0] <= 'd' && text[1] >= '1' && text[1] <= '4') {
        // Undoes the cell name into the row-by-row number: "b3" gives 4 * 2 + 1 = 9. The range
        // tests before it keep the result within 0 to 15.
        return cell_press(4 * (text[1] - '1') + (text[0] - 'a'));
    }
    if (text == "colour") {
        return Press::colour;
    }
    if (text == "neutral") {
        return Press::neutral;
    }
    if (text == "remove") {
        return Press::remove;
    }
    if (text == "end") {
        return Press::end_turn;
    }
    if (text == "elsewhere") {
        return Press::elsewhere;
    }
    return std::nullopt;
}

namespace {
// The order has to follow the values of Act from 0, because act_name uses the value as an index
// and parse_act casts the index back.
constexpr std::array<std::string_view, 5> ACT_NAMES = {"resign", "offer", "accept", "decline",
                                                       "rematch"};
}  // namespace

std::string_view act_name(Act act) {
    return ACT_NAMES[static_cast<std::size_t>(act)];
}

std::optional<Act> parse_act(std::string_view text) {
    for (std::size_t i = 0; i < ACT_NAMES.size(); ++i) {
        if (text == ACT_NAMES[i]) {
            return static_cast<Act>(i);
        }
    }
    return std::nullopt;
}

// Whatever is not black comes out as "white", so a caller has to rule out none and red beforehand.
const char* colour_name(Stone seat) {
    return seat == Stone::black ? "black" : "white";
}

std::optional<Stone> parse_colour(std::string_view text) {
    if (text == "black") {
        return Stone::black;
    }
    if (text == "white") {
        return Stone::white;
    }
    return std::nullopt;
}

std::string result_text(const Ending& ending) {
    switch (ending.kind) {
        case Ending::Kind::line:
            return std::string(colour_name(ending.winner)) + " won a line";
        case Ending::Kind::resigned:
            // The ending stores who won, while the text names who gave up: with White as winner it
            // reads "black resigned".
            return std::string(colour_name(opponent(ending.winner))) + " resigned";
        case Ending::Kind::drawn:
            return "draw agreed";
        case Ending::Kind::none:
            break;
    }
    return "not finished";
}

// Builds the text of each of the six possible endings and compares, so reading follows result_text
// by itself when a wording changes. "black resigned" matches the ending resigned with White as
// winner.
std::optional<Ending> parse_result(std::string_view text) {
    for (const Stone s : {Stone::black, Stone::white}) {
        for (const auto kind : {Ending::Kind::line, Ending::Kind::resigned}) {
            const Ending e{kind, s};
            if (text == result_text(e)) {
                return e;
            }
        }
    }
    for (const auto kind : {Ending::Kind::drawn, Ending::Kind::none}) {
        if (text == result_text(Ending{kind, Stone::none})) {
            return Ending{kind, Stone::none};
        }
    }
    return std::nullopt;
}

// ---- The acts' rules ------------------------------------------------------------------------

void Acts::pressed(Stone by, Press press, Stone winner) {
    // Only the first ending counts: once the game is over, a line reported later changes nothing.
    // A draw offer still open is dropped with the game.
    if (winner != Stone::none && !over()) {
        ending_ = Ending{Ending::Kind::line, winner};
        offer_ = Stone::none;
    }
    if (press == Press::end_turn) {
        // The end of a player's own turn gives back the right to offer a draw. An offer that Black
        // makes during Black's turn lapses at Black's End turn; one that White makes during that
        // turn outlives it and lapses at White's.
        offered_[index(by)] = false;
        if (offer_ == by) {
            offer_ = Stone::none;  // lapsed: the offerer's turn is over
        }
    }
}

// Returns the reason an act is not allowed, or an empty text when it is. It changes nothing, and
// make does not repeat these tests, so it has to be asked first.
std::string Acts::refusal(Act act, Stone seat) const {
    // The rules below rest on there being exactly one other seat, which holds only for black and
    // white.
    if (seat != Stone::black && seat != Stone::white) {
        return "not a seat";
    }
    const Stone other = opponent(seat);
    switch (act) {
        case Act::resign:
            return over() ? "game is over" : "";
        case Act::offer:
            if (over()) {
                return "game is over";
            }
            if (offer_ == seat) {
                return "your draw offer stands";
            }
            if (offer_ == other) {
                return "a draw is offered to you: accept or decline it";
            }
            // A declined offer clears offer_ but not this mark, so the same player cannot offer
            // again until their own turn has ended.
            return offered_[index(seat)] ? "one draw offer a turn: wait until your turn ends" : "";
        case Act::accept:
            if (over()) {
                return "game is over";
            }
            // Only the other seat's offer counts, so nobody can accept their own.
            return offer_ == other ? "" : "no draw is offered to you";
        case Act::decline:
            // One word serves two questions: during the game it answers a draw offer, after the
            // game a request for a rematch that has not begun.
            if (!over()) {
                return offer_ == other ? "" : "nothing is offered to you";
            }
            return rematch_ == other && !rematched_ ? "" : "nothing is offered to you";
        case Act::rematch:
            if (!over()) {
                return "game is not over";
            }
            if (rematched_) {
                return "the rematch has begun";
            }
            // Asking while the other seat's request stands is agreement. It is tested before
            // asked_, so a player whose own request was declined can still agree to the other's.
            if (rematch_ == other) {
                return "";  // agreed
            }
            if (rematch_ == seat) {
                return "you have asked for a rematch";
            }
            // asked_ is not cleared by a decline, so each seat can ask for a rematch once.
            return asked_[index(seat)] ? "your rematch was declined" : "";
    }
    return "not an act";
}

// Carries out an act that refusal has let through for the same state; it tests nothing itself.
void Acts::make(Act act, Stone seat) {
    const Stone other = opponent(seat);
    switch (act) {
        case Act::resign:
            ending_ = Ending{Ending::Kind::resigned, other};
            offer_ = Stone::none;
            break;
        case Act::offer:
            offer_ = seat;
            offered_[index(seat)] = true;
            break;
        case Act::accept:
            ending_ = Ending{Ending::Kind::drawn, Stone::none};
            offer_ = Stone::none;
            break;
        case Act::decline:
            // Uses the same over() test as refusal to tell which question is being declined.
            if (over()) {
                rematch_ = Stone::none;
            } else {
                offer_ = Stone::none;
            }
            break;
        case Act::rematch:
            // A rematch takes two acts: Black's sets rematch_ to Black, then White's finds the
            // other seat there and sets rematched_.
            if (rematch_ == other) {
                rematched_ = true;
            } else {
                rematch_ = seat;
                asked_[index(seat)] = true;
            }
            break;
    }
}

// ---- Entries and the match ------------------------------------------------------------------

Entry press_entry(Press press) {
    // Leaves is_act as a new Entry has it; the readers of entries take such an entry for a press.
    Entry e;
    e.press = press;
    return e;
}

Entry act_entry(Act act, Stone seat) {
    Entry e;
    e.is_act = true;
    e.act = act;
    e.seat = seat;
    return e;
}

// Acts are judged by their own rules. For a press the only bar is that the game has ended, whether
// by a line, a resignation or an agreed draw.
std::string Match::refusal(const Entry& entry) const {
    if (entry.is_act) {
        return acts.refusal(entry.act, entry.seat);
    }
    if (acts.over()) {
        return "a press after the game ended (" + result_text(acts.ending()) + ")";
    }
    return {};
}

// Expects that refusal returned nothing for this entry. An act changes only the acts' state and is
// not counted in presses.
void Match::add(const Entry& entry) {
    if (entry.is_act) {
        acts.make(entry.act, entry.seat);
        return;
    }
    // Read before the press, because an End turn can pass the move to the other side, and
    // acts.pressed has to know who made the press. The winner is read afterwards, so that a line
    // completed by this press is seen.
    const Stone by = game.mover;
    game.press(entry.press);
    presses += 1;
    acts.pressed(by, entry.press, game.winner);
}

// ---- The text form --------------------------------------------------------------------------

std::string header_text(const Header& header) {
    // Writes the four keys that read_record insists on, then the two it does not.
    std::string out = std::string(RECORD_FIRST_LINE) + "\n";
    out += "date: " + header.date + "\n";
    out += "black: " + header.black + "\n";
    out += "white: " + header.white + "\n";
    out += "result: " + result_text(header.result) + "\n";
    // An id that is not set is left out altogether, since an empty value would be refused on
    // reading.
    if (!header.game.empty()) {
        out += "game: " + header.game + "\n";
    }
    if (!header.next.empty()) {
        out += "next: " + header.next + "\n";
    }
    // The empty line marks the end of the header; without it read_record would take the first
    // entry for a header line.
    return out + "\n";
}

// A press is one word and an act is two, the name and the seat, and read_record tells them apart
// by the blank between them.
std::string entry_line(const Entry& entry) {
    if (entry.is_act) {
        return std::string(act_name(entry.act)) + " " + colour_name(entry.seat) + "\n";
    }
    return press_name(entry.press) + "\n";
}

std::string max_record_size() {
    return std::to_string(MAX_RECORD_MIB) + " MiB";
}

// Each line, the last included, ends in a line break, which is how read_record notices a text cut
// off within a line.
std::string record_text(const Header& header, const std::vector<Entry>& entries) {
    std::string out = header_text(header);
    for (const Entry& e : entries) {
        out += entry_line(e);
    }
    return out;
}

std::string date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own struct rather than a shared one. The time is UTC, as the Z
    // at the end of the text says.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

namespace {

// A header or body line's value for a header key, checked; "" when fine, else the reason.
std::string take_header(Header& header, std::string_view key, std::string_view value,
                        std::array<bool, 4>& seen) {
    const auto printable = [](std::string_view v) {
        for (const char c : v) {
            // The cast keeps UTF-8 letters in names: with a signed char their bytes are negative
            // and would pass for control characters. The test comes before the key is looked at,
            // so it holds for unknown keys too.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                return false;
            }
        }
        return true;
    };
    if (!printable(value)) {
        return std::string(key) + " holds a control character";
    }
    if (key == "date") {
        header.date = value;
        // The places in `seen` match KEYS in read_record: date 0, black 1, white 2, result 3. A
        // key given twice keeps the later value.
        seen[0] = true;
    } else if (key == "black" || key == "white") {
        (key == "black" ? header.black : header.white) = value;
        seen[key == "black" ? 1 : 2] = true;
    } else if (key == "result") {
        const auto result = parse_result(value);
        if (!result) {
            return "unknown result \"" + shown(value) + "\"";
        }
        header.result = *result;
        seen[3] = true;
    } else if (key == "game" || key == "next") {
        // Both ids are optional and so have no place in `seen`, but one that is given has to be
        // well formed.
        if (!is_game_id(value)) {
            return std::string(key) + " is not a game id (32 lower-case hex digits)";
        }
        (key == "game" ? header.game : header.next) = value;
    }
    // Other keys are a later version's: passed over.
    return {};
}

}  // namespace

// Goes through the text line by line, first the header and then the entries, replaying each entry
// in out.end as it is read. A fault fills `error` and stops the reading, and what was read before
// it stays in the result, so callers have to look at `error` first.
ReadRecord read_record(std::string_view text) {
    ReadRecord out;
    if (text.size() > MAX_RECORD_BYTES) {
        out.error = "the record is larger than " + max_record_size();
        return out;
    }
    std::size_t number = 0;
    bool in_header = true;
    std::array<bool, 4> seen{};
    static constexpr const char* KEYS[] = {"date", "black", "white", "result"};
    while (!text.empty()) {
        // Counts each line of the text, blank ones included, so the number in a message is the one
        // an editor shows.
        ++number;
        const auto end = text.find('\n');
        // Even a complete word such as "end" is refused without its line break, since it cannot be
        // told from the start of a longer line that was cut off.
        if (end == std::string_view::npos) {
            out.error = "line " + std::to_string(number) +
                        " is cut short (it has no line end): the record is truncated";
            return out;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string at = "line " + std::to_string(number) + ": ";
        if (number == 1) {
            // Compared whole and untrimmed: a blank before or after the words already makes it a
            // different text.
            if (line != RECORD_FIRST_LINE) {
                out.error = at + "not a Quillane record (it should begin \"quillane record 1\")";
                return out;
            }
            continue;
        }
        if (in_header) {
            // Only a truly empty line ends the header. One holding blanks has no colon and is
            // refused below, whereas among the entries it would be skipped.
            if (line.empty()) {
                for (std::size_t k = 0; k < seen.size(); ++k) {
                    if (!seen[k]) {
                        out.error = at + "the header has no " + KEYS[k];
                        return out;
                    }
                }
                in_header = false;
                // Set as soon as the header is complete, so it stays true when a later entry is at
                // fault.
                out.header_read = true;
                continue;
            }
            // Splits at the first colon, so the colons within a date's time stay in the value. A
            // colon at the very start would mean an empty key and is refused.
            const auto colon = line.find(':');
            if (colon == std::string_view::npos || colon == 0) {
                out.error = at + "not a header line (\"key: value\"): \"" + shown(line) + "\"";
                return out;
            }
            if (const std::string why = take_header(out.header, trimmed(line.substr(0, colon)),
                                                    trimmed(line.substr(colon + 1)), seen);
                !why.empty()) {
                out.error = at + why;
                return out;
            }
            continue;
        }
        line = trimmed(line);
        if (line.empty()) {
            continue;
        }
        Entry entry;
        // The line is already trimmed, so a blank found here has text on both sides, as an act
        // needs. A lone "resign" therefore goes the way of a press and is reported as an unknown
        // one.
        const auto blank = line.find_first_of(" \t");
        if (blank == std::string_view::npos) {
            const auto press = parse_press(line);
            if (!press) {
                out.error = at + "unknown press \"" + shown(line) + "\"";
                return out;
            }
            entry = press_entry(*press);
        } else {
            const std::string_view word = line.substr(0, blank);
            const std::string_view rest = trimmed(line.substr(blank));
            const auto act = parse_act(word);
            if (!act) {
                // "a1 b2" starts with a valid press and gets the first message; a first word that
                // is neither act nor press gets the second.
                out.error = at + (parse_press(word) ? "more than a press on the line"
                                                    : "unknown press \"" + shown(word) + "\"");
                return out;
            }
            // All that follows the act has to be the seat: "resign black now" leaves "black now",
            // which is no colour.
            const auto seat = parse_colour(rest);
            if (!seat) {
                out.error = at + "unknown seat \"" + shown(rest) + "\" (black or white)";
                return out;
            }
            entry = act_entry(*act, *seat);
        }
        // Judged against the state left by the entries before it, which also keeps the condition
        // that add relies on.
        if (const std::string why = out.end.refusal(entry); !why.empty()) {
            out.error = at +
                        (entry.is_act ? std::string(act_name(entry.act)) + " by " +
                                            colour_name(entry.seat) + " refused: "
                                      : std::string()) +
                        why;
            return out;
        }
        out.end.add(entry);
        out.entries.push_back(entry);
    }
    // Faults that show only once the text is used up: no line at all, no end to the header, or an
    // ending that does not fit the stated result.
    if (number == 0) {
        out.error = "the record is empty";
    } else if (in_header) {
        out.error =
            "the record ends in its header (line " + std::to_string(number) + "): it is truncated";
    } else if (out.header.result.kind != Ending::Kind::none &&
               out.end.ending() != out.header.result) {
        // A record cut exactly between two lines gets past the line-break test and is caught here:
        // the header says "black won a line" but the entries reach no ending. If they reach a
        // different one, both are named. A header that says "not finished" is compared with
        // nothing.
        out.error = out.end.ending().kind == Ending::Kind::none
                        ? "the record ends at line " + std::to_string(number) +
                              " before its result (" + result_text(out.header.result) +
                              "): it is truncated"
                        : "line " + std::to_string(number) + ": the game ends otherwise (" +
                              result_text(out.end.ending()) + ") than its header says (" +
                              result_text(out.header.result) + ")";
    }
    return out;
}

}  // namespace quillane::engine
