// Asks the referees for their status over NATS: one request, an answer from each referee.
#include "referee/status_client.hpp"

#include <nats/nats.h>

#include <algorithm>
#include <set>

#include "online/nats/connect.hpp"
#include "online/wire/wire.hpp"

namespace quillane::referee {

namespace {

// After the answers of all the referees the first ones hear, a moment for one they do not.
constexpr auto STRAGGLERS = std::chrono::milliseconds(150);

}  // namespace

std::variant<std::vector<RefereeStatus>, std::string> ask_status(const StatusQuery& query) {
    nats::Settings settings;
    settings.url = query.url;
    settings.user = query.user;
    settings.password = query.password;
    settings.name = "quillane-referee --status";
    settings.ca_file = query.ca_file;
    settings.timeout_ms = 2000;
    settings.allow_reconnect = false;
    auto made = nats::connect(settings);
    if (const auto* failure = std::get_if<nats::Failure>(&made)) {
        switch (failure->stage) {
            case nats::Failure::Stage::no_address:
                return "no server address in \"" + query.url + "\"";
            case nats::Failure::Stage::authorities:
                return "cannot load the certificate authorities in " + failure->authorities + ": " +
                       nats::status_and_detail(*failure);
            case nats::Failure::Stage::settings:
                return "cannot set up the connection: " + nats::status_and_detail(*failure);
            case nats::Failure::Stage::connecting:
                break;
        }
        return "cannot connect to " + query.url + " as " + query.user + ": " +
               nats::status_and_detail(*failure);
    }
    natsConnection* nc = std::get<natsConnection*>(made);

    const std::string inbox = std::string(STATUS_INBOX_PREFIX) + online::new_secret().substr(0, 22);
    natsSubscription* sub = nullptr;
    std::vector<RefereeStatus> answers;
    std::string error;
    natsStatus s = natsConnection_SubscribeSync(&sub, nc, inbox.c_str());
    if (s == NATS_OK) {
        s = natsConnection_PublishRequest(nc, std::string(STATUS_SUBJECT).c_str(), inbox.c_str(),
                                          nullptr, 0);
    }
    // A refused subscription or publication comes back from the server as an error: the flush
    // waits for it.
    if (s == NATS_OK) {
        s = natsConnection_FlushTimeout(nc, 2000);
    }
    if (s == NATS_OK) {
        const char* last = nullptr;
        if (natsConnection_GetLastError(nc, &last) != NATS_OK && last && *last) {
            error = std::string("the server refused the request: ") + last;
        }
    } else {
        error = "cannot ask the referees: " + nats::status_and_detail(s);
    }
    auto deadline = std::chrono::steady_clock::now() + query.wait;
    std::set<std::string> seen;
    std::uint64_t running = 0;
    // Bounded by the deadline, and by the referees a server can hold.
    for (int i = 0; error.empty() && i < 1000; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        natsMsg* msg = nullptr;
        if (natsSubscription_NextMsg(&msg, sub, left.count()) != NATS_OK) {
            break;
        }
        // The server's own "no responders": no referee listens at all.
        const bool nobody = natsMsg_IsNoResponders(msg);
        const auto answer = decode_status(std::string_view(
            natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
        natsMsg_Destroy(msg);
        if (nobody) {
            break;
        }
        if (!answer || !seen.insert(answer->name).second) {
            continue;
        }
        answers.push_back(*answer);
        running = std::max(running, answer->referees);
        if (answers.size() >= running) {
            deadline = std::min(deadline, std::chrono::steady_clock::now() + STRAGGLERS);
        }
    }
    natsSubscription_Destroy(sub);
    natsConnection_Close(nc);
    natsConnection_Destroy(nc);
    if (!error.empty()) {
        return error;
    }
    return answers;
}

}  // namespace quillane::referee
