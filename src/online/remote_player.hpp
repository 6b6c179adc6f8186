// The other player of an online game, at the board as an Autoplayer: every press shown comes from
// the game's record, and the person's own presses are sent to be judged instead of applied.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/moves.hpp"
#include "engine/record.hpp"
#include "game/autoplayer.hpp"
#include "game/layer.hpp"
#include "game/record_keeper.hpp"
#include "game/state.hpp"
#include "online/complaints.hpp"

namespace quillane::online {

// An entry of the record: its number (the first is 1), whose it was, and what was pressed, or the
// act made (with the rematch's game, for a rematch agreed).
struct RecordedPress {
    long n = 0;
    bool black = true;
    engine::Press press = engine::Press::elsewhere;
    std::optional<engine::Act> act{};
    std::string next{};
};

// What the network brought, handed from its threads to the game's loop.
struct Arrival {
    enum class Kind {
        press,         // a press appended to the record, heard live
        history,       // a page of the record, asked for
        joined,        // the other seat was taken
        accepted,      // the proposal numbered n is in the record
        refused,       // the proposal numbered n was refused, for `reason`
        acted,         // the person's act is the record's entry n (`next`: a rematch agreed)
        act_refused,   // the person's act was refused, for `reason`
        disconnected,  // the connection is lost; it is being made again
        reconnected,   // the connection is back: what was heard may have gaps
        presence,      // the other player is heard from again (`here`), or not for a while
    };
    Kind kind = Kind::press;
    std::vector<RecordedPress> presses;  // press: one; history: the page, in order
    bool more = false;                   // history: further pages follow
    bool other_joined = false;           // history: both seats are taken
    long n = 0;  // accepted, refused: the proposal's number; history: the first press asked for
    std::string reason;  // refused
    bool here = false;   // presence
    std::string next;    // acted: the rematch's game; history: the game's rematch, if agreed
};

// Arrivals in order, from any thread to the loop. A push wakes the loop once until it takes them,
// so a burst of messages costs one pass.
class Inbox {
public:
    void set_wake(std::function<void()> wake);
    void push(Arrival arrival);
    std::vector<Arrival> take();

private:
    std::mutex mutex_;
    std::vector<Arrival> queue_;
    std::function<void()> wake_;
    bool woken_ = false;  // a wake is on its way and the queue not yet taken
};

// What the remote player asks of the network. Replies and record presses come back through the
// Inbox, never from within these calls.
class Link {
public:
    virtual ~Link() = default;
    // Asks for `press` to become the record's press number n.
    virtual void propose(long n, engine::Press press) = 0;
    // Asks for the act to be the record's next entry.
    virtual void act(engine::Act act) = 0;
    // Asks for the record from press number `from` on.
    virtual void ask_history(long from) = 0;
};

// What the player should know of the game's connection and the other player, in a few words: the
// connection being made again, the other player away or not yet there; nothing while both play.
std::string online_situation(bool me_black, bool connected, bool other_joined, bool other_here);

// "Quillane — invite KFR7-M2QX-9TJD", and after it the situation, if any.
std::string online_caption(const std::string& shown_code, bool me_black, bool connected,
                           bool other_joined, bool other_here);

// The lines an online game shows in the window, above the buttons: this seat, the code, and what
// the player should know now (the connection, the other player, whose turn, a press not taken).
std::vector<std::string> online_status(const std::string& shown_code, bool me_black, bool connected,
                                       bool other_joined, bool other_here, bool my_turn,
                                       const std::string& notice);

// What an online game's end means to this seat, in words: "You win", "You lose" or "Draw agreed",
// and how it came ("White resigned", "Black made a line"; nothing for a draw).
std::pair<std::string, std::string> end_words(const engine::Ending& ending, bool me_black);

// The lines about the acts, shown under online_status: during play, the keys and a draw offered;
// once the game is over, how it ended and the rematch.
std::vector<std::string> act_lines(const engine::Acts& acts, bool me_black, bool confirming);

// Plays the other seat of an online game, and shows the game's state over the board (a Layer:
// the lines of online_status and act_lines). Keys: C copies the invite code, W the watch code;
// R resigns (after Y), D offers a draw, A accepts one, N declines it (or a rematch asked for), and
// on the end screen M asks for a rematch or agrees to one. Presses on the end screen do nothing:
// the other player may yet ask for a rematch.
class RemotePlayer final : public Autoplayer, public Layer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `shown_code`: the invite code as shown, KFR7-M2QX-9TJD. The record is asked for at once.
    RemotePlayer(bool me_black, std::string shown_code, Link& link, Inbox& inbox,
                 Clock clock = std::chrono::steady_clock::now);

    bool has_turn() const override;
    int wait_ms() override;
    std::optional<Position> press_due(const StackArray& stack_array,
                                      const CoordArray& coord_array) override;
    bool take_press(const Event& press, const StackArray& stack_array,
                    const CoordArray& coord_array) override;

    int end_screen_wait_ms() override;
    bool end_screen_done() override;

    bool take(const Event& event) override;
    void draw() override;

    // The game's id: a rematch's game is checked against it, and its watch code shown.
    void set_game(const std::string& id);
    // Where the record's entries are kept as they are shown, if anywhere.
    void set_record(RecordKeeper* keeper) { keeper_ = keeper; }

    // The entries of the record shown so far.
    long applied() const { return applied_; }
    // The game that follows this one, once both players agreed to a rematch.
    const std::string& next_game() const { return next_game_; }

    // How long an unanswered request waits before it is sent again.
    static constexpr std::chrono::milliseconds RETRY{3000};
    // The person's presses waiting their turn to be judged; more are dropped (a flood).
    static constexpr std::size_t MOST_WAITING = 32;
    // Record presses heard this far ahead of the board at most; the history fills the rest in.
    static constexpr long MOST_AHEAD = 1000;
    // A proposal refused "try again" goes again after a pause, twice as long each time, this many
    // times at most; then it is dropped and the player told.
    static constexpr std::chrono::milliseconds AGAIN_AFTER{500};
    static constexpr int MOST_TRIES = 5;

private:
    // Takes what arrived and sends what is due; the next entry of the record to show, when it is
    // a press (an act is shown here at once).
    std::optional<Position> step(const CoordArray& coord_array);
    void show_act(const RecordedPress& entry);
    void say_end();
    void ask(engine::Act act);
    void send_act();
    void handle(const Arrival& arrival);
    void heard(const RecordedPress& press);
    void heard_page(const Arrival& page);
    // Something heard that cannot be this game's record: left aside, the record read again.
    void distrust(const std::string& what);
    void ask_history();
    void send_proposal();
    // Tells the platform where the game stands (the caption, the state, the keys) when it changed.
    void update_caption();
    // The letters of the keys that act now, told to the platform when they change.
    std::string keys_now() const;
    bool my_turn_shown() const;

    bool me_black_;
    std::string shown_code_;
    Link& link_;
    Inbox& inbox_;
    Clock clock_;

    long applied_ = 0;                     // presses of the record on the board
    std::map<long, RecordedPress> ahead_;  // heard but not yet applied, by number
    std::optional<std::chrono::steady_clock::time_point> history_due_;  // asked, not yet answered
    struct Proposal {
        long n;
        engine::Press press;
        std::chrono::steady_clock::time_point sent;
        int tries = 1;
        // Set while a "try again" refusal waits its pause: sent again then rather than RETRY after.
        std::optional<std::chrono::steady_clock::time_point> again;
    };
    std::optional<Proposal> proposal_;  // sent, not yet seen in the record
    struct ActAsked {
        engine::Act act;
        std::chrono::steady_clock::time_point sent;
        int tries = 1;
        std::optional<std::chrono::steady_clock::time_point> again;
    };
    std::optional<ActAsked> act_;   // the person's act, sent and not yet answered
    std::deque<Position> waiting_;  // the person's presses, judged one at a time
    // A proposal refused because its number was taken meanwhile: sent again if an act took it.
    std::optional<std::pair<long, engine::Press>> bumped_;
    engine::Match match_;  // the record's entries shown, by the exact rules
    std::string game_;
    std::string watch_;        // the game's watch code, as shown
    std::string next_game_;    // the rematch agreed
    bool confirming_ = false;  // R was pressed: Y resigns
    bool end_said_ = false;
    RecordKeeper* keeper_ = nullptr;
    bool connected_ = true;
    bool other_joined_ = false;
    bool other_here_ = true;
    std::optional<OnlineState> online_;  // as the platform was last told
    std::string keys_;
    std::string notice_;  // a press not taken, and why: shown until the next press is taken
    Complaints complaints_;
};

}  // namespace quillane::online
