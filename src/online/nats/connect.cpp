// libnats' options from the settings, the certificate authorities for a tls:// server, and the
// connection made, tried again for a while when asked to.
#include "online/nats/connect.hpp"

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "online/wire/wire.hpp"

namespace quillane::nats {

namespace {

// libnats keeps its last error per thread, so this must run on the thread whose call failed. A
// null pointer becomes an empty string, since a std::string can't be built from null.
std::string last_error() {
    const char* detail = nats_GetLastError(nullptr);
    return detail != nullptr ? detail : "";
}

// The detail is read here, so this is called straight after the failing libnats call, before
// another one can change the text. `authorities` stays empty except when the certificates could
// not be loaded.
Failure failed(Failure::Stage stage, natsStatus status, std::string authorities = {}) {
    return Failure{stage, status, std::move(authorities), last_error()};
}

}  // namespace

// Only the first line counts, with or without a newline at its end. A file that can't be opened,
// an empty file and an empty first line all give none.
std::optional<std::string> password_from_file(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) {
        return std::nullopt;
    }
    return line;
}

std::string status_text(natsStatus status) {
    return natsStatus_GetText(status);
}

// Takes the detail from this thread's last error at the moment of the call. The stage is only
// there to fill the Failure: the text doesn't use it.
std::string status_and_detail(natsStatus status) {
    return status_and_detail(Failure{Failure::Stage::connecting, status, {}, last_error()});
}

std::string status_and_detail(const Failure& failure) {
    return status_text(failure.status) +
           (failure.detail.empty() ? "" : " (" + failure.detail + ")");
}

// On success the caller owns the connection and must destroy it. On failure the stage tells how
// far it got, and the options are freed on each way out once they exist.
std::variant<natsConnection*, Failure> connect(const Settings& settings) {
    // libnats takes a list of servers only as an array.
    const std::vector<std::string> urls = online::server_list(settings.url);
    // libnats hasn't been called yet, so there is no detail to read.
    if (urls.empty()) {
        return Failure{Failure::Stage::no_address, NATS_INVALID_ARG, {}, {}};
    }
    // These pointers borrow the strings in `urls`, which is const and outlives them.
    std::vector<const char*> url_pointers;
    for (const auto& url : urls) {
        url_pointers.push_back(url.c_str());
    }
    natsOptions* opts = nullptr;
    natsStatus s = natsOptions_Create(&opts);
    if (s != NATS_OK) {
        return failed(Failure::Stage::settings, s);
    }
    // Keeps the first failure: later setters still run, but their results no longer change `s`, so
    // one check after them is enough.
    const auto set = [&s](natsStatus result) {
        if (s == NATS_OK) {
            s = result;
        }
    };
    set(natsOptions_SetServers(opts, url_pointers.data(), static_cast<int>(url_pointers.size())));
    set(natsOptions_SetNoRandomize(opts, settings.in_order));
    if (!settings.user.empty()) {
        set(natsOptions_SetUserInfo(opts, settings.user.c_str(), settings.password.c_str()));
    }
    if (!settings.name.empty()) {
        set(natsOptions_SetName(opts, settings.name.c_str()));
    }
    set(natsOptions_SetTimeout(opts, settings.timeout_ms));
    set(natsOptions_SetAllowReconnect(opts, settings.allow_reconnect));
    if (settings.allow_reconnect) {
        set(natsOptions_SetMaxReconnect(opts, settings.max_reconnect));
        set(natsOptions_SetReconnectWait(opts, settings.reconnect_wait_ms));
        // One call sets both jitters, so a negative value in either leaves libnats' defaults for
        // both.
        if (settings.reconnect_jitter_ms >= 0 && settings.reconnect_jitter_tls_ms >= 0) {
            set(natsOptions_SetReconnectJitter(opts, settings.reconnect_jitter_ms,
                                               settings.reconnect_jitter_tls_ms));
        }
    }
    if (settings.ping_interval_ms > 0) {
        set(natsOptions_SetPingInterval(opts, settings.ping_interval_ms));
    }
    if (settings.max_pings_out > 0) {
        set(natsOptions_SetMaxPingsOut(opts, settings.max_pings_out));
    }
    set(natsOptions_SetFailRequestsOnDisconnect(opts, settings.fail_requests_on_disconnect));
    set(natsOptions_SetNoEcho(opts, settings.no_echo));
    set(natsOptions_SetSendAsap(opts, settings.send_asap));
    set(natsOptions_UseGlobalMessageDelivery(opts, settings.shared_delivery));
    if (settings.max_pending_messages > 0) {
        set(natsOptions_SetMaxPendingMsgs(opts, settings.max_pending_messages));
    }
    // All the callbacks get the same `closure`, which must stay valid as long as they can be
    // called.
    if (settings.on_disconnected) {
        set(natsOptions_SetDisconnectedCB(opts, settings.on_disconnected, settings.closure));
    }
    if (settings.on_reconnected) {
        set(natsOptions_SetReconnectedCB(opts, settings.on_reconnected, settings.closure));
    }
    if (settings.on_closed) {
        set(natsOptions_SetClosedCB(opts, settings.on_closed, settings.closure));
    }
    if (settings.on_error) {
        set(natsOptions_SetErrorHandler(opts, settings.on_error, settings.closure));
    }
    if (s != NATS_OK) {
        // Built before the options are destroyed, so that the cleanup can't disturb the error
        // text.
        Failure failure = failed(Failure::Stage::settings, s);
        natsOptions_Destroy(opts);
        return failure;
    }
    // Searching back from position 0 can match only at the start, so this is a prefix test.
    if (urls.front().rfind("tls://", 0) == 0) {
        // libnats trusts no authority unless told which.
        const std::string ca = settings.ca_file.empty() ? online::SYSTEM_CA_FILE : settings.ca_file;
        set(natsOptions_SetSecure(opts, true));
        set(natsOptions_LoadCATrustedCertificates(opts, ca.c_str()));
        if (s != NATS_OK) {
            Failure failure = failed(Failure::Stage::authorities, s, ca);
            natsOptions_Destroy(opts);
            return failure;
        }
    }
    // Checked only after an attempt, so 0 still gives one try. With 250 and a server refusing at
    // once, tries come at about 0, 100, 200 and 300 ms, and the last one ends the loop.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.keep_trying_ms);
    natsConnection* nc = nullptr;
    for (;;) {
        s = natsConnection_Connect(&nc, opts);
        // Only a server not (yet) listening is worth waiting for.
        if (s != NATS_NO_SERVER || std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (s != NATS_OK) {
        Failure failure = failed(Failure::Stage::connecting, s);
        natsOptions_Destroy(opts);
        return failure;
    }
    // The connection works from its own copy of the options.
    natsOptions_Destroy(opts);
    return nc;
}

}  // namespace quillane::nats
