// A game's record shown press by press, backwards and forwards, each step the frame the game showed
// after it: a saved record (quillane --replay FILE), or a game watched as it is played (quillane
// --watch CODE), which the viewer follows while it shows the latest step.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/record.hpp"
#include "game/loop.hpp"
#include "game/platform.hpp"
#include "game/record_keeper.hpp"

namespace quillane {

// Where a viewer's entries come from.
class EntrySource {
public:
    virtual ~EntrySource() = default;
    // How long the viewer may wait for events before taking what came.
    virtual int wait_ms() { return WAIT_FOREVER; }
    // The entries that came since the last call, in order, each one the rules allow after those
    // before it.
    virtual std::vector<engine::Entry> take() = 0;
    // What the viewer shows about its source, first: "Replay of game.txt", "Watching online".
    virtual std::vector<std::string> lines() = 0;
    // Whether its entries come as they are made: the viewer then follows them while it shows the
    // latest, where a saved record starts at its beginning.
    virtual bool live() const { return false; }
    // A key the source takes itself (W copies the watch code, say): true when taken.
    virtual bool take_key(const Event& key) {
        (void)key;
        return false;
    }
};

// A saved record's entries, all at once, and what was wrong with it, if anything.
class RecordSource final : public EntrySource {
public:
    RecordSource(const engine::ReadRecord& record, std::string name);
    std::vector<engine::Entry> take() override;
    std::vector<std::string> lines() override;

private:
    std::vector<engine::Entry> entries_;
    std::vector<std::string> lines_;
};

// The words for one entry, as the viewer shows it: "Black: a1", "Black: End turn", "White
// resigned", "Black offers a draw".
std::string entry_words(const engine::Entry& entry, engine::Stone mover);

// What the viewer's steps go to, and the lines shown about the step shown.
class Steps {
public:
    void add(const engine::Entry& entry) { entries_.push_back(entry); }
    const std::vector<engine::Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    // The step a key leads to from `at`: Left and Right one entry, Up and Down to the start of
    // the turn before or after, S to the start, E to the end. `at` itself for any other key.
    std::size_t after_key(std::size_t at, const Event& key) const;

private:
    std::vector<engine::Entry> entries_;
};

// Where the engine's review of a game (where the loser first left a win within one turn) shows:
// lines for the step shown, from the entries.
using Review =
    std::function<std::vector<std::string>(const std::vector<engine::Entry>&, std::size_t)>;

// The engine's review of a finished game: the turn where the loser (of a line, or who resigned)
// first left the other side a win within one turn and what would have held, with a mark while the
// step shown is in that turn. A game not finished, or drawn, has none to give, and says so.
Review engine_review();

// The winner's picture ends with how a line was won ("four in a row"); after a resignation that
// band says who resigned instead. Drawn over the picture by the online end screen and by the
// viewer alike, so that a replay shows the frame the players saw.
void say_resigned_on_picture(engine::Stone resigned);

// Shows the source's entries until the window is closed: the latest step while the viewer is at
// the end, and the step the keys lead to otherwise. Every entry is handed to `keeper` too, when
// there is one. Nothing is printed on standard output: the game's console lines are the game's.
// R shows and hides the review's lines, when there is a review: off at the start, so that each
// step's frame is the one the game showed.
Outcome view(EntrySource& source, RecordKeeper* keeper = nullptr, const Review& review = {});

}  // namespace quillane
