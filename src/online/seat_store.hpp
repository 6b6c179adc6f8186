// The player's seats in online games, kept in the user's state folder so a closed or killed game
// can take its seat back.
#pragma once

#include <optional>
#include <string>

namespace quillane::online {

// What is kept of one seat: the game's invite code (canonical), the seat once the referee has
// given it ("black", "white", or empty before), and the seat's secret.
struct KeptSeat {
    std::string code;
    std::string seat;
    std::string secret;
};

// One file a game, named by the game's id, in a folder only its user can enter. A file that is not
// a plain file of ours, not readable as a seat, or open to other users is refused with a reason
// rather than read or overwritten.
class SeatStore {
public:
    // The folder: $XDG_STATE_HOME/quillane when that is an absolute path, else
    // $HOME/.local/state/quillane. Empty with the reason in `problem` when neither can be named.
    static std::string default_folder(std::string& problem);
    // Where seats for games on the server at `url` are kept: the default folder on the desktop,
    // whose user names the server; in the page, storage of that server's own, since a link may
    // name any server and must not be sent the seats of another.
    static std::string folder_for(const std::string& url, std::string& problem);

    explicit SeatStore(std::string folder) : folder_(std::move(folder)) {}

    // Takes one of the game's seats on this computer that no running game holds, and holds it
    // until the process ends (or let_go): a seat kept for the game if there is one free, else a
    // new one. Two windows of one user then play the two seats, never one seat twice, and a
    // player back after a close or a crash finds their seat free again. A game has two seats, so
    // two are kept at most: with both held here, none with the reason in `problem`. Otherwise as
    // load; load, save and forget then read and write the seat taken.
    std::optional<KeptSeat> take(const std::string& game_id, std::string& problem) const;
    // Lets go of the game's seat held here (tests; a process's seats go when it ends).
    void let_go(const std::string& game_id) const;

    // The seat kept for the game, none when there is no file; on a bad file, none with the reason
    // in `problem`.
    std::optional<KeptSeat> load(const std::string& game_id, std::string& problem) const;
    // Writes the seat, replacing the game's file at once (never half written); creates the folder.
    // False with the reason in `problem`.
    bool save(const std::string& game_id, const KeptSeat& seat, std::string& problem) const;
    // Forgets the game's seat; a missing file is no error.
    void forget(const std::string& game_id) const;

    const std::string& folder() const { return folder_; }

private:
    // The file of the game's seat this process holds, else of its first seat.
    std::string path_of(const std::string& game_id) const;
    bool make_folder(std::string& problem) const;

    std::string folder_;
};

}  // namespace quillane::online
