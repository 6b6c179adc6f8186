// The connection to the NATS server with libnats. libnats calls back on threads of its own: those
// callbacks only decode what came and queue it in the Inbox, which wakes the game's loop.
#include "online/connection.hpp"

#include <cstdlib>
#include <iostream>
#include <vector>

namespace quillane::online {
namespace {

// How long connecting and a start-up request may take before the player is told why not.
constexpr int CONNECT_TIMEOUT_MS = 2000;
constexpr int REQUEST_TIMEOUT_MS = 3000;

std::string text_of(natsMsg* message) {
    const char* data = natsMsg_GetData(message);
    const int length = natsMsg_GetDataLength(message);
    return data != nullptr && length > 0 ? std::string(data, static_cast<std::size_t>(length))
                                         : std::string();
}

Arrival of_kind(Arrival::Kind kind) {
    Arrival arrival;
    arrival.kind = kind;
    return arrival;
}

Arrival presence(bool here) {
    Arrival arrival = of_kind(Arrival::Kind::presence);
    arrival.here = here;
    return arrival;
}

RecordedPress recorded(const PressRecord& press) {
    return {static_cast<long>(press.n), press.seat == Seat::black, press.press};
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& url, std::string& problem) {
    std::unique_ptr<Connection> connection(new Connection());
    connection->url_ = url;
    natsOptions* options = nullptr;
    natsStatus status = natsOptions_Create(&options);
    // One server, or a cluster's servers: libnats tries them in turn and moves to another when
    // the one it is on goes away.
    const std::vector<std::string> urls = server_list(url);
    std::vector<const char*> url_pointers;
    for (const auto& one : urls) {
        url_pointers.push_back(one.c_str());
    }
    if (status == NATS_OK) {
        status = url_pointers.empty()
                     ? NATS_INVALID_ARG
                     : natsOptions_SetServers(options, url_pointers.data(),
                                              static_cast<int>(url_pointers.size()));
    }
    if (status == NATS_OK) {
        natsOptions_SetName(options, "quillane");
        natsOptions_SetTimeout(options, CONNECT_TIMEOUT_MS);
        // Its own presence messages are of no use to a player.
        natsOptions_SetNoEcho(options, true);
        natsOptions_SetAllowReconnect(options, true);
        natsOptions_SetMaxReconnect(options, -1);
        natsOptions_SetReconnectWait(options, 500);
        natsOptions_SetReconnectJitter(options, 250, 1000);
        // A server that stops answering is noticed within seconds, not minutes.
        natsOptions_SetPingInterval(options, 5000);
        natsOptions_SetMaxPingsOut(options, 2);
        // A request sent while the connection is being made again waits for it.
        natsOptions_SetFailRequestsOnDisconnect(options, false);
        natsOptions_SetDisconnectedCB(options, on_disconnected, connection.get());
        natsOptions_SetReconnectedCB(options, on_reconnected, connection.get());
        natsOptions_SetClosedCB(options, on_closed, connection.get());
    }
    if (status == NATS_OK && !urls.empty() && urls.front().rfind("tls://", 0) == 0) {
        // libnats trusts no authority unless told which: the system's, or the file OpenSSL's
        // own SSL_CERT_FILE names.
        const char* named = std::getenv("SSL_CERT_FILE");
        const std::string authorities = named != nullptr && *named != '\0' ? named : SYSTEM_CA_FILE;
        status = natsOptions_SetSecure(options, true);
        if (status == NATS_OK) {
            status = natsOptions_LoadCATrustedCertificates(options, authorities.c_str());
        }
        if (status != NATS_OK) {
            natsOptions_Destroy(options);
            problem = "cannot load the certificate authorities in " + authorities;
            return nullptr;
        }
    }
    if (status == NATS_OK) {
        status = natsConnection_Connect(&connection->connection_, options);
    }
    natsOptions_Destroy(options);
    if (status != NATS_OK) {
        // A failed TLS handshake says why (an unknown authority, a wrong host name) only in
        // libnats' last error.
        const char* detail = status == NATS_SSL_ERROR ? nats_GetLastError(nullptr) : nullptr;
        const std::string why = status == NATS_NO_SERVER     ? "no server answers there"
                                : status == NATS_INVALID_ARG ? "not a server address"
                                : status == NATS_TIMEOUT     ? "no answer in time"
                                : detail != nullptr          ? detail
                                                             : natsStatus_GetText(status);
        problem = "cannot reach the server at " + url + ": " + why;
        return nullptr;
    }
    return connection;
}

Connection::~Connection() {
    close();
    if (connection_ != nullptr) {
        natsConnection_Destroy(connection_);
    }
}

std::optional<std::string> Connection::request(const std::string& subject, const std::string& body,
                                               std::string& problem) {
    natsMsg* reply = nullptr;
    const natsStatus status = natsConnection_RequestString(&reply, connection_, subject.c_str(),
                                                           body.c_str(), REQUEST_TIMEOUT_MS);
    if (status != NATS_OK) {
        problem =
            status == NATS_NO_RESPONDERS || status == NATS_TIMEOUT
                ? "no referee answers at " + url_
                : "the server at " + url_ + " failed the request: " + natsStatus_GetText(status);
        return std::nullopt;
    }
    std::string text = text_of(reply);
    natsMsg_Destroy(reply);
    return text;
}

bool Connection::subscribe(natsSubscription*& subscription, const std::string& subject,
                           natsMsgHandler handler, std::string& problem) {
    natsStatus status =
        natsConnection_Subscribe(&subscription, connection_, subject.c_str(), handler, this);
    if (status == NATS_OK) {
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
    return true;
}

bool Connection::begin(const std::string& game, Seat me, const std::string& secret, Inbox& inbox,
                       std::string& problem) {
    game_ = game;
    me_ = me;
    secret_ = secret;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inbox_ = &inbox;
        other_heard_ = std::chrono::steady_clock::now();
    }
    natsInbox* prefix = nullptr;
    if (natsInbox_Create(&prefix) != NATS_OK) {
        problem = "cannot make a reply subject";
        return false;
    }
    inbox_prefix_ = prefix;
    natsInbox_Destroy(prefix);
    // Live presses are heard before the record is first read, so none falls between the two.
    if (!subscribe(live_, live_subject(game), on_live_message, problem) ||
        !subscribe(here_, here_subject(game), on_here_message, problem) ||
        !subscribe(replies_, inbox_prefix_ + ".*", on_reply_message, problem)) {
        return false;
    }
    // The server has the subscriptions before anything is asked.
    if (natsConnection_FlushTimeout(connection_, REQUEST_TIMEOUT_MS) != NATS_OK) {
        problem = "the server at " + url_ + " does not answer";
        return false;
    }
    say_here();
    heartbeat_ = std::thread([this] { heartbeats(); });
    return true;
}

void Connection::propose(long n, engine::Press press) {
    const std::string body =
        encode(ProposeRequest{me_, secret_, static_cast<std::uint64_t>(n), press});
    const std::string reply = inbox_prefix_ + ".p" + std::to_string(n);
    // Sent while the connection is being made again, it goes out once it is back.
    natsConnection_PublishRequestString(connection_, propose_subject(game_).c_str(), reply.c_str(),
                                        body.c_str());
}

void Connection::ask_history(long from) {
    const std::string body = encode(HistoryRequest{static_cast<std::uint64_t>(from)});
    const std::string reply = inbox_prefix_ + ".h" + std::to_string(from);
    natsConnection_PublishRequestString(connection_, history_subject(game_).c_str(), reply.c_str(),
                                        body.c_str());
}

void Connection::say_here() {
    natsConnection_PublishString(connection_, here_subject(game_).c_str(),
                                 encode(Here{me_}).c_str());
}

void Connection::heartbeats() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.wait_for(lock, HEARTBEAT, [this] { return stopping_; })) {
        lock.unlock();
        say_here();
        lock.lock();
        if (other_here_ && std::chrono::steady_clock::now() - other_heard_ > AWAY) {
            other_here_ = false;
            lock.unlock();
            deliver(presence(false));
            lock.lock();
        }
    }
}

void Connection::deliver(Arrival arrival) {
    Inbox* inbox = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        inbox = inbox_;
    }
    if (inbox != nullptr) {
        inbox->push(std::move(arrival));
    }
}

void Connection::on_live(const std::string& text) {
    const auto live = decode_live(text);
    if (!live) {
        std::cerr << "quillane: a message of the game not understood: " << live.error << std::endl;
        return;
    }
    if (const auto* press = std::get_if<PressRecord>(&*live.value)) {
        Arrival arrival = of_kind(Arrival::Kind::press);
        arrival.presses.push_back(recorded(*press));
        deliver(std::move(arrival));
    } else if (std::get<Joined>(*live.value).seat != me_) {
        deliver(of_kind(Arrival::Kind::joined));
    }
}

void Connection::on_here(const std::string& text) {
    // Presence is not vouched for by anyone: it only ever makes the other seat look present.
    const auto here = decode_here(text);
    if (!here || here.value->seat == me_) {
        return;
    }
    bool back = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        other_heard_ = std::chrono::steady_clock::now();
        back = !other_here_;
        other_here_ = true;
    }
    // Only a change of presence wakes the game: heartbeats alone cost it nothing.
    if (back) {
        deliver(presence(true));
    }
}

void Connection::on_reply(const std::string& token, const std::string& text) {
    if (token.size() < 2) {
        return;
    }
    long number = 0;
    try {
        number = std::stol(token.substr(1));
    } catch (const std::exception&) {
        return;
    }
    if (token[0] == 'p') {
        const auto reply = decode_propose_reply(text);
        if (!reply && !reply.refused) {
            // Not the referee's answer: as if none had come; the proposal goes again in time.
            std::cerr << "quillane: an answer not understood: " << reply.error << std::endl;
            return;
        }
        if (reply) {
            Arrival arrival = of_kind(Arrival::Kind::accepted);
            arrival.n = number;
            deliver(std::move(arrival));
        } else {
            Arrival arrival = of_kind(Arrival::Kind::refused);
            arrival.n = number;
            arrival.reason = reply.error;
            deliver(std::move(arrival));
        }
    } else if (token[0] == 'h') {
        const auto reply = decode_history_reply(text);
        if (!reply) {
            // Asked again when its time is up.
            std::cerr << "quillane: the game's record could not be read: " << reply.error
                      << std::endl;
            return;
        }
        Arrival arrival = of_kind(Arrival::Kind::history);
        arrival.more = reply.value->more;
        for (const PressRecord& press : reply.value->presses) {
            arrival.presses.push_back(recorded(press));
        }
        for (const Seat seat : reply.value->seats) {
            arrival.other_joined = arrival.other_joined || seat != me_;
        }
        deliver(std::move(arrival));
    }
}

void Connection::on_live_message(natsConnection*, natsSubscription*, natsMsg* message, void* self) {
    static_cast<Connection*>(self)->on_live(text_of(message));
    natsMsg_Destroy(message);
}

void Connection::on_here_message(natsConnection*, natsSubscription*, natsMsg* message, void* self) {
    static_cast<Connection*>(self)->on_here(text_of(message));
    natsMsg_Destroy(message);
}

void Connection::on_reply_message(natsConnection*, natsSubscription*, natsMsg* message,
                                  void* self) {
    auto* connection = static_cast<Connection*>(self);
    const std::string subject = natsMsg_GetSubject(message);
    const std::string prefix = connection->inbox_prefix_ + ".";
    // "No responders": no referee was listening (the server or the referees are coming back). The
    // request is not refused; the remote player asks again when its time is up.
    if (subject.compare(0, prefix.size(), prefix) == 0 && !natsMsg_IsNoResponders(message)) {
        connection->on_reply(subject.substr(prefix.size()), text_of(message));
    }
    natsMsg_Destroy(message);
}

void Connection::on_disconnected(natsConnection*, void* self) {
    static_cast<Connection*>(self)->deliver(of_kind(Arrival::Kind::disconnected));
}

void Connection::on_reconnected(natsConnection*, void* self) {
    auto* connection = static_cast<Connection*>(self);
    connection->deliver(of_kind(Arrival::Kind::reconnected));
    if (!connection->game_.empty()) {
        connection->say_here();
    }
}

void Connection::on_closed(natsConnection*, void* self) {
    auto* connection = static_cast<Connection*>(self);
    const std::lock_guard<std::mutex> lock(connection->mutex_);
    connection->closed_ = true;
    connection->subscriptions_done_.notify_all();
}

void Connection::on_subscription_done(void* self) {
    auto* connection = static_cast<Connection*>(self);
    const std::lock_guard<std::mutex> lock(connection->mutex_);
    --connection->subscriptions_running_;
    connection->subscriptions_done_.notify_all();
}

void Connection::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        inbox_ = nullptr;
    }
    stop_.notify_all();
    if (heartbeat_.joinable()) {
        heartbeat_.join();
    }
    for (natsSubscription** subscription : {&live_, &here_, &replies_}) {
        if (*subscription != nullptr) {
            natsSubscription_Unsubscribe(*subscription);
        }
    }
    // A callback still running finishes before this object may go.
    {
        std::unique_lock<std::mutex> lock(mutex_);
        subscriptions_done_.wait_for(lock, std::chrono::seconds(2),
                                     [this] { return subscriptions_running_ == 0; });
    }
    for (natsSubscription** subscription : {&live_, &here_, &replies_}) {
        natsSubscription_Destroy(*subscription);
        *subscription = nullptr;
    }
    if (connection_ != nullptr) {
        natsConnection_Close(connection_);
        // The connection's callbacks come in order on one thread, the closed one last: after it,
        // none can reach this object.
        std::unique_lock<std::mutex> lock(mutex_);
        subscriptions_done_.wait_for(lock, std::chrono::seconds(2), [this] { return closed_; });
    }
}

}  // namespace quillane::online
