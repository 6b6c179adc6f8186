// The game's geometry, pictures, module-wide state and the functions that set up, play and draw it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform.hpp"
#include "stack.hpp"

namespace quillane {

// --- Geometry -------------------------------------------------------------------------------

constexpr int WIDTH = 500;                 // side of the square board; also the window height
constexpr double GUI_WIDTH = WIDTH / 2.0;  // width of the button panel at the window's left
constexpr int ROWS = 4;                    // cells per board side
constexpr int WINDOW_WIDTH = WIDTH + static_cast<int>(GUI_WIDTH);
constexpr int WINDOW_HEIGHT = WIDTH;
constexpr const char* CAPTION = "Quillane";

// Half a cell, by two whole-number divisions: 62, not 62.5. Cell centres are therefore 124 apart.
constexpr int dis_to_cen = WIDTH / ROWS / 2;
constexpr double center_x = GUI_WIDTH + WIDTH / 2.0;  // the board's centre
constexpr double center_y = WIDTH / 2.0;

constexpr Color GRAY{125, 125, 125};  // grid lines
constexpr Color TAN{255, 220, 110};   // the window's fill

// --- Pictures -------------------------------------------------------------------------------

struct Assets {
    Image BLACK_STONE, WHITE_STONE, RED_STONE;
    Image BlackButton, WhiteButton, Neutral, Remove, EndTurn;
    Image BACKGROUND;
    Image BLACKWIN, WHITEWIN, OUTOFMOVES;
};

struct ImageFile {
    Image Assets::*slot;
    const char* path;  // relative to the working directory
    int width;         // the size the picture is scaled to
    int height;
};

// Loaded in this order at start-up.
inline constexpr std::array<ImageFile, 12> IMAGE_FILES{{
    {&Assets::BLACK_STONE, "images/BlackGoStone.png", WIDTH / 5, WIDTH / 5},
    {&Assets::WHITE_STONE, "images/WhiteGoStone.png", WIDTH / 5, WIDTH / 5},
    {&Assets::RED_STONE, "images/RedGoStone.png", WIDTH / 5, WIDTH / 5},
    {&Assets::BlackButton, "images/BlackButton.png", int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::WhiteButton, "images/WhiteButton.png", int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::Neutral, "images/RedButton.png", int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::Remove, "images/Remove.png", int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::EndTurn, "images/EndTurn.png", int(GUI_WIDTH * 0.8), int(GUI_WIDTH * 0.2)},
    {&Assets::BACKGROUND, "images/wood.jpg", WIDTH, WIDTH},
    {&Assets::BLACKWIN, "images/BlackWins.png", int(WIDTH * 0.75), int(WIDTH * 0.75)},
    {&Assets::WHITEWIN, "images/WhiteWins.png", int(WIDTH * 0.75), int(WIDTH * 0.75)},
    {&Assets::OUTOFMOVES, "images/OutOfMoves.png", int(WIDTH * 0.75), int(WIDTH * 0.75)},
}};

// --- Scene ----------------------------------------------------------------------------------

// What each frame draws: pictures keyed by their centre, drawn in insertion order. Putting under a
// present key replaces the picture in place; removing a key and putting it again moves it last.
// It never holds more than a couple of dozen entries, so a flat list beats any tree or hash.
class Scene {
public:
    struct Entry {
        Position key;
        const Image* image;
    };

    void put(Position key, const Image& image);
    bool remove(Position key);  // false when there was no entry under the key
    const Image* find(Position key) const;
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }

private:
    std::vector<Entry> entries_;
};

// --- Board ----------------------------------------------------------------------------------

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool contains(Position p) const {
        return left <= p.x && p.x < left + width && top <= p.y && p.y < top + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

using StackArray = std::array<std::array<Stack<std::string>, ROWS>, ROWS>;
using CoordArray = std::array<std::array<Position, ROWS>, ROWS>;

// --- Module-wide state ----------------------------------------------------------------------

struct GameState {
    Scene images;
    std::vector<Rect> buttons;
    bool run = true;
    bool x_turn = true;  // black is to move
    std::string mode = "both";
    int max_moves = 2;
    bool out_of_moves = false;
    bool buttons_locked = false;
    const Image* winImage = nullptr;
    int BlackButtonY = 0;
    int NeutralY = 0;
    int RemoveY = 0;
    int EndTurnY = 0;
};

// One instance each for the whole process; tests reset them between cases.
extern Platform* platform;
extern Assets assets;
extern GameState state;

// The colour button's scene key, computed the one way every user of it must compute it.
constexpr Position COLOUR_BUTTON_KEY{GUI_WIDTH / 2, WIDTH * 0.4};
constexpr Position BACKGROUND_KEY{GUI_WIDTH + WIDTH / 2.0, WIDTH / 2.0};

// --- Start-up and set-up --------------------------------------------------------------------

// Initialises the platform, opens the window and loads the pictures. On failure writes one line
// to standard error, shuts the platform down and yields false.
bool startup(Platform& p);

std::pair<StackArray, CoordArray> init_grid();
void init_buttons();

// --- Play -----------------------------------------------------------------------------------

void click(StackArray& stack_array, const CoordArray& coord_array);
void check_win(const StackArray& stack_array);
void win_game(const std::string& color);

void draw_grid();
void render();

// Puts the game state, the scene and the button table in their starting positions and yields a
// fresh board with its cell centres.
std::pair<StackArray, CoordArray> new_game();

// Hands one press to the rules (`click`, then `check_win`) with the pointer held where the press
// was made.
void handle_press(const Event& press, StackArray& stack_array, const CoordArray& coord_array);

// How a game left the screen: the window was closed, or the end screen was pressed away.
enum class Outcome { closed, dismissed };

// A player at the board besides the person at the mouse, who presses as a person would (the
// computer opponent). play() consults it on every pass: how long it may wait for events, and
// whether a press of its own is due. Without one, play() waits for the person alone.
class Autoplayer {
public:
    virtual ~Autoplayer() = default;
    // Whether the turn being played is its own; the person's presses then do nothing.
    virtual bool has_turn() const = 0;
    // How long play() may wait for events before asking again: WAIT_FOREVER on the person's turn.
    virtual int wait_ms() = 0;
    // Where to press now, if its next press is due.
    virtual std::optional<Position> press_due(const StackArray& stack_array,
                                              const CoordArray& coord_array) = 0;
    // A press of the person's, made while has_turn() is false. True when the autoplayer takes it
    // instead of the rules: an online game sends it to be judged and shows it when it comes back,
    // through press_due. By default the rules apply it at once.
    virtual bool take_press(const Event& press, const StackArray& stack_array,
                            const CoordArray& coord_array) {
        (void)press, (void)stack_array, (void)coord_array;
        return false;
    }
};

// Sets up a new game and runs play and the end screen; the platform stays up.
Outcome play(Autoplayer* autoplayer = nullptr);

// Plays one game, then shuts the platform down. Yields the exit status once the window is closed
// or the end screen is dismissed.
int main(Autoplayer* autoplayer = nullptr);

}  // namespace quillane
