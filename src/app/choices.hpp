// What the command line's choices make: the computer opponent, the record's header and the online
// game's settings, for the desktop program and the page alike.
#pragma once

#include <optional>
#include <string>

#include "app/options.hpp"
#include "engine/record.hpp"
#include "game/computer.hpp"
#include "online/session.hpp"

namespace quillane {

// The computer opponent the command line asks for, or none for two people at the mouse. Without
// --seed its choices start from a new random seed each time.
std::optional<ComputerPlayer> computer_from(const Options& options);

// The header of the record of a game the command line asks for at this screen: who plays each
// colour (a player, or the computer at its level), and when it began.
engine::Header record_header(const Options& options);

// The server to play on: --server, else QUILLANE_SERVER, else the one on this computer.
std::string server_url(const Options& options);

// The online game the command line asks for: hosting or joining, where, and its record.
online::Settings online_settings(const Options& options);

}  // namespace quillane
