// The referee's connection: set up, made (waiting for a server starting at the same time), and its
// losses and errors said in the journal.
#include "referee/connection.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "online/wire/wire.hpp"
#include "referee/log.hpp"

namespace quillane::referee {

namespace {

std::string status_text(natsStatus s) {
    return natsStatus_GetText(s);
}

void on_disconnected(natsConnection*, void* closure) {
    if (!static_cast<const std::atomic<bool>*>(closure)->load()) {
        log("lost the server, reconnecting");
    }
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

std::string connect(const Options& options, const std::atomic<bool>& stopping,
                    natsConnection** nc) {
    natsOptions* opts = nullptr;
    natsStatus s = natsOptions_Create(&opts);
    const auto set = [&s](natsStatus result) {
        if (s == NATS_OK) {
            s = result;
        }
    };
    // The client library takes a list of servers only as an array: it tries them in random order
    // and moves to another when one is lost.
    const std::vector<std::string> urls = online::server_list(options.url);
    if (urls.empty()) {
        natsOptions_Destroy(opts);
        return "no server address in \"" + options.url + "\"";
    }
    std::vector<const char*> url_pointers;
    for (const auto& url : urls) {
        url_pointers.push_back(url.c_str());
    }
    set(natsOptions_SetServers(opts, url_pointers.data(), static_cast<int>(url_pointers.size())));
    set(natsOptions_SetUserInfo(opts, options.user.c_str(), options.password.c_str()));
    set(natsOptions_SetName(opts, "quillane-referee"));
    // Each append, reply and announcement goes out at once from the thread that made it, rather
    // than waking the client library's flusher thread for it.
    set(natsOptions_SetSendAsap(opts, true));
    set(natsOptions_SetMaxReconnect(opts, -1));
    set(natsOptions_SetReconnectWait(opts, 250));
    set(natsOptions_SetTimeout(opts, 2000));
    set(natsOptions_SetDisconnectedCB(opts, on_disconnected,
                                      const_cast<std::atomic<bool>*>(&stopping)));
    set(natsOptions_SetReconnectedCB(opts, on_reconnected, nullptr));
    set(natsOptions_SetErrorHandler(opts, on_error, nullptr));
    if (s == NATS_OK && urls.front().rfind("tls://", 0) == 0) {
        // The client library trusts no authority unless told which.
        const std::string ca = options.ca_file.empty() ? online::SYSTEM_CA_FILE : options.ca_file;
        set(natsOptions_SetSecure(opts, true));
        set(natsOptions_LoadCATrustedCertificates(opts, ca.c_str()));
        if (s != NATS_OK) {
            natsOptions_Destroy(opts);
            return "cannot load the certificate authorities in " + ca + ": " + status_text(s);
        }
    }
    if (s != NATS_OK) {
        natsOptions_Destroy(opts);
        return "cannot set up the connection: " + status_text(s);
    }
    const auto until = std::chrono::steady_clock::now() + options.connect_for;
    for (int attempt = 0;; ++attempt) {
        s = natsConnection_Connect(nc, opts);
        // Only a server not (yet) listening is worth waiting for.
        if (s != NATS_NO_SERVER || std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    natsOptions_Destroy(opts);
    if (s != NATS_OK) {
        *nc = nullptr;
        const char* detail = nats_GetLastError(nullptr);
        return "cannot connect to " + options.url + ": " + status_text(s) +
               (detail && *detail ? std::string(" (") + detail + ")" : "");
    }
    return {};
}

}  // namespace quillane::referee
