// What online play needs of its messaging connection: requests answered, subjects heard, messages
// published, and word of the connection lost and back. The desktop has it from libnats, the page
// from the NATS JavaScript client; everything above it is the same source on both.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillane::online {

class Transport {
public:
    // What the transport hands on: from threads of its own on the desktop, from the browser's
    // event loop on the page, never from within a call to the transport.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A message on one of the subjects listened to. `no_responders`: the server's word that
        // nobody listened to a request whose reply came here.
        virtual void message(const std::string& subject, const std::string& data,
                             bool no_responders) = 0;
        // The connection is lost (it is being made again), or back.
        virtual void connection(bool connected) = 0;
        // Every tick interval, for as long as the listener listens.
        virtual void tick() = 0;
    };

    // Connects to the server at `url`, giving up after a few seconds; once connected, a lost
    // connection is made again for as long as it takes. Null with a one-line reason otherwise.
    // Each target has its own (nats_transport.cpp, the page's web_transport.cpp).
    static std::unique_ptr<Transport> open(const std::string& url, std::string& problem);

    virtual ~Transport() = default;

    virtual const std::string& url() const = 0;
    // A request answered by a referee, waited for: the reply's text, or none with the reason.
    virtual std::optional<std::string> request(const std::string& subject, const std::string& body,
                                               std::string& problem) = 0;
    // A subject nobody else can reply to, for this connection's replies (and any below it).
    virtual std::string new_inbox() = 0;
    // Hears `subjects` (NATS wildcards allowed) and ticks, all handed to `listener`; returns once
    // the server has the subscriptions.
    virtual bool listen(Listener& listener, const std::vector<std::string>& subjects,
                        std::chrono::milliseconds tick, std::string& problem) = 0;
    // Sent at once, or once the connection is back.
    virtual void publish(const std::string& subject, const std::string& body,
                         const std::string& reply = {}) = 0;
    // Nothing reaches the listener once this has returned.
    virtual void close() = 0;
};

// What either transport says when the server cannot be reached or does not answer, so that the
// desktop and the page say it alike; `url` is the server's as given.
inline constexpr const char* NO_SERVER_THERE = "no server answers there";
std::string unreachable_problem(const std::string& url, const std::string& why);
std::string no_referee_problem(const std::string& url);
std::string failed_request_problem(const std::string& url, const std::string& why);
std::string silent_server_problem(const std::string& url);

}  // namespace quillane::online
