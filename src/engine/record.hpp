// A whole game as its record keeps it: the presses by name, the acts beside them (a resignation, a
// draw offered and answered, a rematch asked), the rules those acts follow, and the text form a
// record is saved in (docs/records.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/board.hpp"
#include "engine/press.hpp"
#include "engine/record_limit.hpp"
#include "engine/rules.hpp"

namespace quillane::engine {

// Presses by name: cells "a1" to "d4" (column a to d from the left, row 1 to 4 from the top), and
// "colour", "neutral", "remove", "end", "elsewhere".
std::string press_name(Press press);
std::optional<Press> parse_press(std::string_view text);

// What a player may do beside pressing: give up, offer a draw, accept or decline what the other
// offered (a draw, or a rematch once the game is over), and ask for (or agree to) a rematch.
enum class Act : std::uint8_t { resign, offer, accept, decline, rematch };
std::string_view act_name(Act act);
std::optional<Act> parse_act(std::string_view text);

const char* colour_name(Stone seat);  // "black", "white"
std::optional<Stone> parse_colour(std::string_view text);

// How a game ended.
struct Ending {
    enum class Kind : std::uint8_t { none, line, resigned, drawn };
    Kind kind = Kind::none;
    Stone winner = Stone::none;  // for a line and a resignation
    friend bool operator==(const Ending&, const Ending&) = default;
};
// "black won a line", "white resigned", "draw agreed", "not finished": as a record's header says.
std::string result_text(const Ending& ending);
std::optional<Ending> parse_result(std::string_view text);

// The acts' rules, told of each press as it is made. A draw offer stands until it is answered or
// the offerer's turn ends, and a seat offers at most once until its turn ends; each seat asks for a
// rematch once, and a rematch asked by one and asked by the other begins.
class Acts {
public:
    void pressed(Stone by, Press press, Stone winner);
    // Why `seat` may not make `act` now, in a player's words, or "" when it may.
    std::string refusal(Act act, Stone seat) const;
    // Makes an act refusal() allows.
    void make(Act act, Stone seat);

    const Ending& ending() const { return ending_; }
    bool over() const { return ending_.kind != Ending::Kind::none; }
    Stone offer() const { return offer_; }            // whose draw offer stands, if any
    Stone rematch_asked() const { return rematch_; }  // whose rematch ask stands, if any
    bool rematched() const { return rematched_; }

    friend bool operator==(const Acts&, const Acts&) = default;

private:
    static int index(Stone seat) { return seat == Stone::black ? 0 : 1; }
    Ending ending_;
    Stone offer_ = Stone::none;
    std::array<bool, 2> offered_{};  // has offered since its turn last ended
    Stone rematch_ = Stone::none;
    std::array<bool, 2> asked_{};
    bool rematched_ = false;
};

// One line of a record's body: a press (by the seat to move), or an act by a seat.
struct Entry {
    bool is_act = false;
    Press press = Press::elsewhere;
    Act act = Act::resign;
    Stone seat = Stone::black;  // an act's
    friend bool operator==(const Entry&, const Entry&) = default;
};
Entry press_entry(Press press);
Entry act_entry(Act act, Stone seat);

// A game with its acts, entry by entry: the board by the exact press model, and the acts' rules.
struct Match {
    Game game;
    Acts acts;
    std::size_t presses = 0;
    // Why the entry cannot come next, or "" when it can.
    std::string refusal(const Entry& entry) const;
    // Adds an entry refusal() allows.
    void add(const Entry& entry);
    Ending ending() const { return acts.ending(); }
};

// A record's header: when the game began, who sat where, and how it ended.
struct Header {
    std::string date;  // ISO 8601, UTC: 2024-05-01T12:34:56Z
    std::string black = "player";
    std::string white = "player";
    Ending result;
    std::string game;  // an online game's id, else empty
    std::string next;  // the id of the game that followed it online (a rematch), else empty
};

// The text form: "quillane record 1", the header's "key: value" lines, a blank line, then one
// entry a line ("a1", "end", "resign white").
inline constexpr std::string_view RECORD_FIRST_LINE = "quillane record 1";
// The largest record read, in bytes: the longest game's presses and acts fit well within it.
inline constexpr std::size_t MAX_RECORD_BYTES = MAX_RECORD_MIB << 20;
// "1 MiB", as a reason says it.
std::string max_record_size();
std::string header_text(const Header& header);
std::string entry_line(const Entry& entry);  // with its line break
std::string record_text(const Header& header, const std::vector<Entry>& entries);
// The time now, as a header's date.
std::string date_now();

// A record read from its text: everything up to the first line that cannot be, and why not.
struct ReadRecord {
    bool header_read = false;  // the whole header, up to its blank line
    Header header;
    std::vector<Entry> entries;  // every entry before the bad line, if any
    std::string error;           // "line 12: unknown press \"z9\"", or empty
    Match end;                   // the game after the entries
};
ReadRecord read_record(std::string_view text);

}  // namespace quillane::engine
