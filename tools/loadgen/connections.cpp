// The load tool's connection settings, on the project's one set-up.
#include "connections.hpp"

#include "online/nats/connect.hpp"

namespace quillane::loadgen {

namespace {

natsConnection* made(const nats::Settings& settings) {
    auto connection = nats::connect(settings);
    return std::holds_alternative<natsConnection*>(connection)
               ? std::get<natsConnection*>(connection)
               : nullptr;
}

nats::Settings busy(const std::string& url) {
    nats::Settings settings;
    settings.url = url;
    settings.max_reconnect = -1;
    settings.reconnect_wait_ms = 100;
    // Thousands of live subscriptions: two shared threads deliver them (main.cpp), each queueing
    // what a step brings.
    settings.shared_delivery = true;
    settings.max_pending_messages = 1 << 20;
    // Each proposal goes out at once, as a player's would, rather than waking a flusher thread.
    settings.send_asap = true;
    return settings;
}

}  // namespace

natsConnection* connect_players(const std::string& url) {
    return made(busy(url));
}

natsConnection* connect_plain(const std::string& url) {
    // As a plain client connects, with none of the load's own settings: the one-at-a-time figures
    // have always been taken so.
    nats::Settings settings;
    settings.url = url;
    return made(settings);
}

natsConnection* connect_referee(const std::string& url, const std::string& password) {
    nats::Settings settings = busy(url);
    settings.user = "referee";
    settings.password = password;
    return made(settings);
}

}  // namespace quillane::loadgen
