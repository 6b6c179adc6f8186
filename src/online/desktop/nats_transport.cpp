// The desktop's transport: libnats. libnats calls back on threads of its own, and a thread of ours
// ticks; the listener is told from those threads, and close() waits until none can reach it.
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <nats/nats.h>

#include "online/connection_settings.hpp"
#include "online/nats/connect.hpp"
#include "online/transport.hpp"
#include "online/wire/wire.hpp"

namespace quillane::online {
namespace {

// The same settings as the page's client (data/connection.txt).
using namespace connection_settings;

std::string text_of(natsMsg* message) {
    const char* data = natsMsg_GetData(message);
    const int length = natsMsg_GetDataLength(message);
    return data != nullptr && length > 0 ? std::string(data, static_cast<std::size_t>(length))
                                         : std::string();
}

class NatsTransport final : public Transport {
public:
    explicit NatsTransport(std::string url) : url_(std::move(url)) {}
    ~NatsTransport() override;
    NatsTransport(const NatsTransport&) = delete;
    NatsTransport& operator=(const NatsTransport&) = delete;

    bool connect(std::string& problem);

    const std::string& url() const override { return url_; }
    std::optional<std::string> request(const std::string& subject, const std::string& body,
                                       std::string& problem) override;
    std::string new_inbox() override;
    bool listen(Listener& listener, const std::vector<std::string>& subjects,
                std::chrono::milliseconds tick, std::string& problem) override;
    void publish(const std::string& subject, const std::string& body,
                 const std::string& reply) override;
    void close() override;

private:
    Listener* listener();
    void ticks(std::chrono::milliseconds interval);

    static void on_message(natsConnection*, natsSubscription*, natsMsg*, void*);
    static void on_disconnected(natsConnection*, void*);
    static void on_reconnected(natsConnection*, void*);
    static void on_closed(natsConnection*, void*);
    static void on_subscription_done(void*);

    std::string url_;
    natsConnection* connection_ = nullptr;
    std::vector<natsSubscription*> subscriptions_;

    // Shared with libnats' threads and the ticks.
    std::mutex mutex_;
    Listener* listener_ = nullptr;  // null before listen and after close
    int subscriptions_running_ = 0;
    bool closed_ = false;
    bool stopping_ = false;
    std::condition_variable changed_;

    std::thread ticker_;
};

NatsTransport::~NatsTransport() {
    close();
    if (connection_ != nullptr) {
        natsConnection_Destroy(connection_);
    }
}

bool NatsTransport::connect(std::string& problem) {
    // One server, or a cluster's servers: libnats tries them in turn and moves to another when
    // the one it is on goes away.
    nats::Settings settings;
    settings.url = url_;
    settings.name = CLIENT_NAME;
    settings.timeout_ms = CONNECT_TIMEOUT_MS;
    // Its own presence messages are of no use to a player.
    settings.no_echo = true;
    settings.allow_reconnect = true;
    settings.max_reconnect = -1;
    settings.reconnect_wait_ms = RECONNECT_WAIT_MS;
    settings.reconnect_jitter_ms = RECONNECT_JITTER_MS;
    settings.reconnect_jitter_tls_ms = RECONNECT_JITTER_TLS_MS;
    // A server that stops answering is noticed within seconds, not minutes.
    settings.ping_interval_ms = PING_INTERVAL_MS;
    settings.max_pings_out = MOST_PINGS_OUT;
    // A request sent while the connection is being made again waits for it.
    settings.fail_requests_on_disconnect = false;
    settings.on_disconnected = on_disconnected;
    settings.on_reconnected = on_reconnected;
    settings.on_closed = on_closed;
    settings.closure = this;
    // The authorities of the file OpenSSL's own SSL_CERT_FILE names, or (left empty) the system's.
    if (const char* named = std::getenv("SSL_CERT_FILE"); named != nullptr && *named != '\0') {
        settings.ca_file = named;
    }
    auto made = nats::connect(settings);
    if (auto* connection = std::get_if<natsConnection*>(&made)) {
        connection_ = *connection;
        return true;
    }
    const auto& failure = std::get<nats::Failure>(made);
    if (failure.stage == nats::Failure::Stage::authorities) {
        problem = "cannot load the certificate authorities in " + failure.authorities;
        return false;
    }
    // A failed TLS handshake says why (an unknown authority, a wrong host name) only in libnats'
    // last error.
    const natsStatus status = failure.status;
    const std::string why = status == NATS_NO_SERVER     ? NO_SERVER_THERE
                            : status == NATS_INVALID_ARG ? "not a server address"
                            : status == NATS_TIMEOUT     ? "no answer in time"
                            : status == NATS_SSL_ERROR && !failure.detail.empty()
                                ? failure.detail
                                : natsStatus_GetText(status);
    problem = unreachable_problem(url_, why);
    return false;
}

std::optional<std::string> NatsTransport::request(const std::string& subject,
                                                  const std::string& body, std::string& problem) {
    natsMsg* reply = nullptr;
    const natsStatus status = natsConnection_RequestString(&reply, connection_, subject.c_str(),
                                                           body.c_str(), REQUEST_TIMEOUT_MS);
    if (status != NATS_OK) {
        problem = status == NATS_NO_RESPONDERS || status == NATS_TIMEOUT
                      ? no_referee_problem(url_)
                      : failed_request_problem(url_, natsStatus_GetText(status));
        return std::nullopt;
    }
    std::string text = text_of(reply);
    natsMsg_Destroy(reply);
    return text;
}

std::string NatsTransport::new_inbox() {
    natsInbox* inbox = nullptr;
    if (natsInbox_Create(&inbox) != NATS_OK) {
        return {};
    }
    std::string out = inbox;
    natsInbox_Destroy(inbox);
    return out;
}

bool NatsTransport::listen(Listener& listener, const std::vector<std::string>& subjects,
                           std::chrono::milliseconds tick, std::string& problem) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        listener_ = &listener;
    }
    for (const std::string& subject : subjects) {
        natsSubscription* subscription = nullptr;
        natsStatus status =
            natsConnection_Subscribe(&subscription, connection_, subject.c_str(), on_message, this);
        if (status == NATS_OK) {
            subscriptions_.push_back(subscription);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++subscriptions_running_;
            }
            status = natsSubscription_SetOnCompleteCB(subscription, on_subscription_done, this);
        }
        if (status != NATS_OK) {
            problem = "cannot listen to the game: " + std::string(natsStatus_GetText(status));
            return false;
        }
    }
    // The server has the subscriptions before anything is asked.
    if (natsConnection_FlushTimeout(connection_, REQUEST_TIMEOUT_MS) != NATS_OK) {
        problem = silent_server_problem(url_);
        return false;
    }
    ticker_ = std::thread([this, tick] { ticks(tick); });
    return true;
}

void NatsTransport::publish(const std::string& subject, const std::string& body,
                            const std::string& reply) {
    // Sent while the connection is being made again, it goes out once it is back.
    if (reply.empty()) {
        natsConnection_PublishString(connection_, subject.c_str(), body.c_str());
    } else {
        natsConnection_PublishRequestString(connection_, subject.c_str(), reply.c_str(),
                                            body.c_str());
    }
}

Transport::Listener* NatsTransport::listener() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return listener_;
}

void NatsTransport::ticks(std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, interval, [this] { return stopping_; })) {
        Listener* to = listener_;
        lock.unlock();
        if (to != nullptr) {
            to->tick();
        }
        lock.lock();
    }
}

void NatsTransport::on_message(natsConnection*, natsSubscription*, natsMsg* message, void* self) {
    auto* transport = static_cast<NatsTransport*>(self);
    if (Listener* to = transport->listener()) {
        to->message(natsMsg_GetSubject(message), text_of(message), natsMsg_IsNoResponders(message));
    }
    natsMsg_Destroy(message);
}

void NatsTransport::on_disconnected(natsConnection*, void* self) {
    if (Listener* to = static_cast<NatsTransport*>(self)->listener()) {
        to->connection(false);
    }
}

void NatsTransport::on_reconnected(natsConnection*, void* self) {
    if (Listener* to = static_cast<NatsTransport*>(self)->listener()) {
        to->connection(true);
    }
}

void NatsTransport::on_closed(natsConnection*, void* self) {
    auto* transport = static_cast<NatsTransport*>(self);
    const std::lock_guard<std::mutex> lock(transport->mutex_);
    transport->closed_ = true;
    transport->changed_.notify_all();
}

void NatsTransport::on_subscription_done(void* self) {
    auto* transport = static_cast<NatsTransport*>(self);
    const std::lock_guard<std::mutex> lock(transport->mutex_);
    --transport->subscriptions_running_;
    transport->changed_.notify_all();
}

void NatsTransport::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        listener_ = nullptr;
    }
    changed_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
    for (natsSubscription* subscription : subscriptions_) {
        natsSubscription_Unsubscribe(subscription);
    }
    // A callback still running finishes before this object may go.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(2),
                          [this] { return subscriptions_running_ == 0; });
    }
    for (natsSubscription* subscription : subscriptions_) {
        natsSubscription_Destroy(subscription);
    }
    subscriptions_.clear();
    if (connection_ != nullptr) {
        natsConnection_Close(connection_);
        // The connection's callbacks come in order on one thread, the closed one last: after it,
        // none can reach this object.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(2), [this] { return closed_; });
    }
}

}  // namespace

std::unique_ptr<Transport> Transport::open(const std::string& url, std::string& problem) {
    auto transport = std::make_unique<NatsTransport>(url);
    if (!transport->connect(problem)) {
        return nullptr;
    }
    return transport;
}

}  // namespace quillane::online
