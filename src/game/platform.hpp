// The small table of platform operations the game needs, so the rules and drawing never touch SDL.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillane {

// fetch_events' timeout that waits for as long as it takes.
constexpr int WAIT_FOREVER = -1;

// A point in window pixels, x to the right and y downward from the top-left corner. Positions are
// real numbers; they become whole pixels only when something is drawn.
struct Position {
    double x = 0;
    double y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// A picture held by the platform. The game only needs its size; the pixels stay behind the
// platform and are shared, so copies of an Image are cheap handles to the same pixels.
struct Image {
    int width = 0;
    int height = 0;
    std::string name;              // the file it came from, for messages and tests
    std::shared_ptr<void> pixels;  // platform-specific; null for pictures that failed to load
};

enum class EventKind {
    quit,         // the window is being closed
    mouse_press,  // any mouse button went down
    key,          // a key went down
    expose,       // the window's contents were lost and must be drawn again
    other,
};

// The keys the game knows; every other key is `other`. A key held down repeats the arrows only.
// `letter` is a letter or digit key, named by the event's `letter` (lower case), for what is
// added beside the board (help, hints, an online game's keys); `escape` closes such things.
// `help` is F1, the desktop's key for how to play.
enum class Key { other, left, right, up, down, enter, space, letter, escape, help };

struct Event {
    Event(EventKind kind_ = EventKind::other, std::optional<Position> at_ = std::nullopt)
        : kind(kind_), at(at_) {}
    explicit Event(Key key_, char letter_ = 0) : kind(EventKind::key), key(key_), letter(letter_) {}

    EventKind kind;
    // Where a mouse press was made, when the platform knows. Presses queue up while a frame is
    // drawn, and by the time one is handled the pointer may be elsewhere.
    std::optional<Position> at;
    Key key = Key::other;  // which key, for a key event
    char letter = 0;       // for Key::letter: 'a' to 'z' or '0' to '9'
};

// Where an online game stands, for a platform that shows it in words of its own (the page's panel
// beside the board) besides the window's caption and what is drawn over the board.
struct OnlineState {
    bool me_black = true;
    std::string invite;  // the invite code, as shown: KFR7-M2QX-9TJD
    std::string watch;   // the watch code, as shown, once the game is known
    // The other player: not yet in the game, at the board, or not heard from for a while.
    enum class Other { waiting, here, away };
    Other other = Other::waiting;
    bool connected = true;  // false while the connection is being made again
    bool my_turn = false;   // this seat's turn, while the game is on
    std::string notice;     // a press or an act not taken, and why, until the next is taken
    // What the caption says of it after the code ("waiting for White", "White is away",
    // "reconnecting"), or nothing while both play.
    std::string words;
    friend bool operator==(const OnlineState&, const OnlineState&) = default;
};

// Each operation is used as follows:
//   initialise      video and input are ready; false (with a reason in error()) on failure
//   open_window     a window of the given size and caption; all drawing goes to its surface
//   load_image      a PNG or JPEG file becomes a picture (PNG alpha kept); an Image with null
//                   pixels and a reason in error() on failure
//   scale_image     a new picture of exactly the given size, resized without smoothing
//   fill            the whole window surface takes one colour
//   draw_line       a straight line of a colour and width between two points
//   draw_picture    the picture's top-left corner at a whole-pixel position, alpha blended,
//                   clipped to the window
//   present         what was drawn since the last present becomes visible
//   fetch_events    every event queued since the last fetch, in order. With no event queued it
//                   first waits up to timeout_ms milliseconds for one: -1 waits as long as it
//                   takes, so an idle game uses no CPU; 0 never waits
//   pointer_position the pointer's current position in window pixels, or the held one
//   hold_pointer    while a position is held, pointer_position reports it instead of the live
//                   pointer, so a press is handled where it was made; nullopt lets go
//   shut_down       the window closes and the platform is released
//   set_caption     the window's title becomes the given text (an online game shows its state
//                   there)
//   wake            callable from any thread: a fetch_events waiting now or next returns, with
//                   an `other` event, so a game fed from another thread notices what it was given
//   fill_rect       a rectangle of one colour, `alpha` of 255 opaque, below blended over what is
//                   there; clipped to the window
//   draw_text       one line of text, `size` pixels high, its top-left at (x, y), antialiased
//                   over what is there; clipped to the window
//   text_width      how wide draw_text would draw the line, in pixels: 0 where the platform draws
//                   no text (the page shows its words in the page itself)
class Platform {
public:
    virtual ~Platform() = default;

    virtual bool initialise() = 0;
    virtual bool open_window(int width, int height, const std::string& caption) = 0;
    virtual Image load_image(const std::string& path) = 0;
    virtual Image scale_image(const Image& image, int width, int height) = 0;
    virtual void fill(Color color) = 0;
    virtual void draw_line(Color color, int x1, int y1, int x2, int y2, int width) = 0;
    virtual void draw_picture(const Image& image, int x, int y) = 0;
    virtual void present() = 0;
    virtual std::vector<Event> fetch_events(int timeout_ms) = 0;
    virtual Position pointer_position() = 0;
    virtual void hold_pointer(std::optional<Position> at) = 0;
    virtual void shut_down() = 0;
    // Only an online game uses these two; the defaults do nothing.
    virtual void set_caption(const std::string& caption) { (void)caption; }
    virtual void wake() {}
    // Words and panels drawn over the board by what is added beside the game (never by the game
    // at one screen itself); the defaults draw nothing.
    virtual void fill_rect(Color color, int x, int y, int width, int height, std::uint8_t alpha) {
        (void)color, (void)x, (void)y, (void)width, (void)height, (void)alpha;
    }
    virtual void draw_text(const std::string& text, int x, int y, int size, Color color) {
        (void)text, (void)x, (void)y, (void)size, (void)color;
    }
    virtual int text_width(const std::string& text, int size) {
        (void)text, (void)size;
        return 0;
    }
    // Puts the text on the desktop's clipboard, for pasting elsewhere; the default keeps nothing.
    virtual void copy_text(const std::string& text) { (void)text; }
    // The letter keys that act in an online game now ("rd": resign, offer a draw), for a page that
    // offers them as buttons too; the default shows nothing more than the window does.
    virtual void offer_keys(const std::string& letters) { (void)letters; }
    // Where an online game stands, each time it changes (before the keys it leaves are offered),
    // for a page that shows it; the default shows nothing more than the caption and the window.
    virtual void show_online(const OnlineState& online) { (void)online; }

    // Why the last failing operation failed.
    virtual std::string error() = 0;

    // After each press in play: what it did and where the game stands, in words, and whether the
    // game is over. For players who cannot see the frame (the page's status line); a window
    // without a place for words leaves them.
    virtual void announce(const std::string& /*words*/, bool /*game_over*/) {}
    // Words that answer a key or a refused press (where the ring is, the whole board, not your
    // turn) rather than tell of a move: said as announce's are, but they change nothing of where
    // the game stands and are kept in no list of moves.
    virtual void say(const std::string& /*words*/) {}
};

}  // namespace quillane
