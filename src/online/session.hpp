// Starting an online game: the connection, the seat (hosted, joined or taken back), and the play
// that follows in the window.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <functional>

#include "game/loop.hpp"
#include "game/record_keeper.hpp"
#include "online/connection.hpp"
#include "online/remote_player.hpp"
#include "online/wire/server_defaults.hpp"
#include "online/wire/wire.hpp"

namespace quillane::online {

// What a player asked for: hosting or joining, where, and whether to keep the record.
struct Settings {
    bool hosting = true;
    std::string join_code;                 // as typed: it is read and checked when joining
    std::optional<bool> host_plays_black;  // the host plays black unless told otherwise
    std::string server = DEFAULT_SERVER;
    // A plain nats:// server on another computer is allowed (by default only on this one).
    bool trust_network = false;
    std::optional<std::string> record_path;  // the record written there as the game goes
};

struct Session {
    std::string code;  // canonical
    std::string game;
    Seat seat = Seat::black;
    std::string secret;
    std::string url;     // the server's
    std::string folder;  // the seat files'
    // Declared first, so the connection that fills it goes before it.
    std::unique_ptr<Inbox> inbox = std::make_unique<Inbox>();
    std::unique_ptr<Connection> connection;
    // --record: the file, and the record kept there (a rematch's goes to FILE-2, FILE-3, …).
    std::optional<std::string> record_path;
    std::unique_ptr<RecordKeeper> keeper;
    int round = 1;
    // Told when a rematch's game takes the place of the one played (the page shows its seat and
    // keeps its record).
    std::function<void(Session&)> on_rematch;
};

// The header of an online game's record, begun now.
engine::Header online_header(const std::string& game);

// The file a game's record goes to: the path as given for the first game, with "-N" before its
// extension for the Nth (a rematch).
std::string record_path_for(const std::string& path, int round);

// Hosts a new game (printing "invite KFR7-M2QX-9TJD" on `out`) or joins one, keeping the seat in
// the state folder, and starts hearing the game. None with a one-line reason otherwise: server
// unreachable, no referee, a bad code, an unknown or finished game, a seat already taken.
std::optional<Session> start_session(const Settings& settings, std::ostream& out,
                                     std::string& problem);

// Plays the session's game in the window the platform has open, and the rematches that follow it,
// then closes the connection.
Outcome play_online(Session& session);

// play_online, then shuts the platform down. The exit status.
int play_session(Session& session);

// Watching a game: its id, its watch code as shown, and the connection hearing it.
struct Watch {
    std::string game;
    std::string watch;
    std::unique_ptr<Inbox> inbox = std::make_unique<Inbox>();
    std::unique_ptr<Connection> connection;
    std::unique_ptr<RecordKeeper> keeper;
    bool follow = true;  // shown as it is made, or from its start (a finished game replayed)
};

// The game a watch code or an invite code names (`text` as typed), found on the server and heard
// from there. None with a one-line reason otherwise: a code of the wrong form, no such game, the
// server unreachable.
std::optional<Watch> start_watch(const Settings& settings, const std::string& text,
                                 std::string& problem);

// Shows the watched game in the window until it is closed, then closes the connection.
Outcome watch_online(Watch& watch);

}  // namespace quillane::online
