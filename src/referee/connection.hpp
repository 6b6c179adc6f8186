// The referee's connection to its server (or cluster): its user, TLS, reconnecting for as long as
// it takes, and word in the journal when the server is lost and back.
#pragma once

#include <nats/nats.h>

#include <atomic>
#include <string>

#include "referee/options.hpp"

namespace quillane::referee {

// Connects, trying for options.connect_for while no server listens yet: "" with `nc` set, else
// the reason. A lost server is said in the journal unless `stopping`.
std::string connect(const Options& options, const std::atomic<bool>& stopping, natsConnection** nc);

}  // namespace quillane::referee
