// Connecting to a NATS server, or to any of a cluster's, with libnats: the servers, the user, TLS
// with its certificate authorities, reconnecting, pings and the connection's callbacks, as each
// caller sets them. Each caller words a failure its own way, from the stage it failed at.
#pragma once

#include <nats/nats.h>

#include <optional>
#include <string>
#include <variant>

namespace quillane::nats {

struct Settings {
    // One server's URL, or a cluster's separated by commas: tried in random order unless
    // `in_order`, and another when the one in use is lost.
    std::string url;
    bool in_order = false;
    // No user: no credentials, as a player connects.
    std::string user;
    std::string password;
    // The connection's name, as the server's monitoring shows it.
    std::string name;
    // For a tls:// server: the certificate authorities to trust; empty is the system's.
    std::string ca_file;
    // How long connecting to one server may take.
    int timeout_ms = 2000;
    // Once connected, a lost server is connected to again (max_reconnect times, -1 for as long as
    // it takes), waiting between tries; and with a random wait more, plain and over TLS
    // (negative: libnats' own).
    bool allow_reconnect = true;
    int max_reconnect = -1;
    int reconnect_wait_ms = 2000;
    int reconnect_jitter_ms = -1;
    int reconnect_jitter_tls_ms = -1;
    // How often the server is pinged, and how many pings may go unanswered before it is taken
    // for lost (0: libnats' own, two minutes and 2).
    int ping_interval_ms = 0;
    int max_pings_out = 0;
    // Whether a request fails at once while the connection is being made again, or waits for it.
    bool fail_requests_on_disconnect = false;
    // Whether the connection hears what it publishes itself.
    bool no_echo = false;
    // Whether each message goes out at once from the thread that publishes it, rather than from
    // the library's flusher thread.
    bool send_asap = false;
    // Whether the subscriptions' messages come from the library's shared threads rather than a
    // thread each, and how many a subscription queues (0: libnats' own).
    bool shared_delivery = false;
    int max_pending_messages = 0;
    // How long to go on trying while no server listens yet (one starting at the same moment).
    int keep_trying_ms = 0;
    // Called on libnats' threads, with `closure`.
    natsConnectionHandler on_disconnected = nullptr;
    natsConnectionHandler on_reconnected = nullptr;
    natsConnectionHandler on_closed = nullptr;
    natsErrHandler on_error = nullptr;
    void* closure = nullptr;
};

// Where connecting stopped, and libnats' word for it.
struct Failure {
    enum class Stage {
        no_address,   // the URL names no server
        authorities,  // the certificate authorities could not be loaded (`authorities`)
        settings,     // libnats refused a setting
        connecting,   // no server could be reached, or none let the connection in
    };
    Stage stage = Stage::connecting;
    natsStatus status = NATS_OK;
    std::string authorities;  // the file tried for a tls:// server
    std::string detail;       // libnats' last error, which says why a TLS handshake failed
};

// The connection, for the caller to close and destroy; or why there is none.
std::variant<natsConnection*, Failure> connect(const Settings& settings);

// A password kept in a file: its first line; none when the file cannot be read or that is empty.
std::optional<std::string> password_from_file(const std::string& file);

// libnats' word for a status.
std::string status_text(natsStatus status);
// The status's text, and libnats' last error on this thread after it in parentheses when there is
// one (which says, say, what the server answered).
std::string status_and_detail(natsStatus status);
// The same for a connection not made.
std::string status_and_detail(const Failure& failure);

}  // namespace quillane::nats
