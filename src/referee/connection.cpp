// The referee's connection: its settings, its failures in the referee's words, and its losses and
// errors said in the journal.
#include "referee/connection.hpp"

#include "online/nats/connect.hpp"
#include "referee/log.hpp"

namespace quillane::referee {

namespace {

void on_disconnected(natsConnection*, void* closure) {
    if (!static_cast<ConnectionEvents*>(closure)->stopping) {
        log("lost the server, reconnecting");
    }
}

void on_closed(natsConnection*, void* closure) {
    static_cast<ConnectionEvents*>(closure)->closed();
}

void on_reconnected(natsConnection*, void*) {
    log("reconnected");
}

// The client library calls this when a subscription's queue is full and it starts dropping
// requests (once each time that begins), and for errors the server reports.
void on_error(natsConnection*, natsSubscription*, natsStatus status, void*) {
    if (status == NATS_SLOW_CONSUMER) {
        log("too many requests queued: dropping some until the queue drains");
    } else {
        log(std::string("server error: ") + natsStatus_GetText(status));
    }
}

}  // namespace

void ConnectionEvents::closed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    done_.notify_all();
}

bool ConnectionEvents::wait_closed(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, most, [&] { return closed_; });
}

std::string connect(const Options& options, ConnectionEvents& events, natsConnection** nc) {
    nats::Settings settings;
    settings.url = options.url;
    settings.user = options.user;
    settings.password = options.password;
    settings.name = "quillane-referee";
    settings.ca_file = options.ca_file;
    // Appends, replies and announcements go out through the client library's flusher thread, which
    // writes what a millisecond brought in one system call, rather than each at once from the
    // thread that made it: a write is dear on loopback, where it also runs the server's side of
    // the connection, and at a few thousand presses a second a millisecond brings several. Each
    // press waits about a millisecond longer for each of its two sendings (the append, then the
    // reply with the announcement); in exchange the referee spends some 20 to 25 % less processor
    // time a press and goes further before its latency climbs (docs/scaling.md).
    settings.send_asap = false;
    settings.max_reconnect = -1;
    settings.reconnect_wait_ms = 250;
    settings.timeout_ms = 2000;
    settings.keep_trying_ms = static_cast<int>(options.connect_for.count());
    settings.on_disconnected = on_disconnected;
    settings.on_reconnected = on_reconnected;
    settings.on_error = on_error;
    settings.on_closed = on_closed;
    settings.closure = &events;
    auto made = nats::connect(settings);
    if (auto* connection = std::get_if<natsConnection*>(&made)) {
        *nc = *connection;
        return {};
    }
    *nc = nullptr;
    const auto& failure = std::get<nats::Failure>(made);
    switch (failure.stage) {
        case nats::Failure::Stage::no_address:
            return "no server address in \"" + options.url + "\"";
        case nats::Failure::Stage::authorities:
            return "cannot load the certificate authorities in " + failure.authorities + ": " +
                   nats::status_text(failure.status);
        case nats::Failure::Stage::settings:
            return "cannot set up the connection: " + nats::status_text(failure.status);
        case nats::Failure::Stage::connecting:
            break;
    }
    return "cannot connect to " + options.url + ": " + nats::status_and_detail(failure);
}

}  // namespace quillane::referee
