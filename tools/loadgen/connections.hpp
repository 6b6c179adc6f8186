// The load tool's connections: the players' (many games share one, as a busy host's players
// would), one as a plain client makes it, and the referee's for appends alone.
#pragma once

#include <nats/nats.h>

#include <string>

namespace quillane::loadgen {

// Null when the server cannot be reached.
natsConnection* connect_players(const std::string& url);
natsConnection* connect_plain(const std::string& url);
natsConnection* connect_referee(const std::string& url, const std::string& password);

}  // namespace quillane::loadgen
