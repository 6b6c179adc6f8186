// Starting an online game from the command line: the connection, the seat (hosted, joined or
// taken back), and the play that follows in the window.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "game/loop.hpp"
#include "game/options.hpp"
#include "online/connection.hpp"
#include "online/remote_player.hpp"
#include "online/wire.hpp"

namespace quillane::online {

// The server when none is named: the one tools/serve starts on this computer.
inline constexpr const char* DEFAULT_SERVER = "nats://127.0.0.1:4222";

// --server, else QUILLANE_SERVER, else the default.
std::string server_url(const Options& options);

struct Session {
    std::string code;  // canonical
    std::string game;
    Seat seat = Seat::black;
    std::string secret;
    // Declared first, so the connection that fills it goes before it.
    std::unique_ptr<Inbox> inbox = std::make_unique<Inbox>();
    std::unique_ptr<Connection> connection;
};

// Hosts a new game (printing "invite KFR7-M2QX-9TJD" on `out`) or joins one, keeping the seat in
// the state folder, and starts hearing the game. None with a one-line reason otherwise: server
// unreachable, no referee, a bad code, an unknown or finished game, a seat already taken.
std::optional<Session> start_session(const Options& options, std::ostream& out,
                                     std::string& problem);

// Plays the session's game in the window the platform has open, then closes the connection.
Outcome play_online(Session& session);

// play_online, then shuts the platform down. The exit status.
int play_session(Session& session);

}  // namespace quillane::online
