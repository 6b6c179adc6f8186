// The game's connection to the NATS server: requests to the referees, the game's live presses and
// the players' presence, each handed to the game's loop through an Inbox. The messaging itself is
// the Transport's, which differs between the desktop and the page.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "online/complaints.hpp"
#include "online/remote_player.hpp"
#include "online/transport.hpp"
#include "online/wire/wire.hpp"

namespace quillane::online {

class Connection final : public Link, private Transport::Listener {
public:
    // How often this player says it is here, and how long the other may be silent before its
    // seat is shown as away.
    static constexpr std::chrono::milliseconds HEARTBEAT{3000};
    static constexpr std::chrono::milliseconds AWAY{10000};

    // Connects to the server at `url`, giving up after a few seconds; once connected, a lost
    // connection is made again for as long as it takes. Null with a one-line reason otherwise.
    static std::unique_ptr<Connection> open(const std::string& url, std::string& problem);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A request answered by a referee, waited for: the reply's text, or none with the reason.
    // `body` is made for the request's token, which `token` is given too: the reply must carry
    // it back.
    std::optional<std::string> request(const std::string& subject,
                                       const std::function<std::string(const std::string&)>& body,
                                       std::string& token, std::string& problem);

    // Starts play in `game` as `me`: hears the game's live presses and the other player's
    // presence, says its own every HEARTBEAT, and sends this seat's proposals.
    bool begin(const std::string& game, Seat me, const std::string& secret, Inbox& inbox,
               std::string& problem);
    // Starts watching `game`: hears its live entries and asks for its record, with no seat, and
    // says nothing of its own presence.
    bool watch(const std::string& game, Inbox& inbox, std::string& problem);

    void propose(long n, engine::Press press) override;
    void act(engine::Act act) override;
    void ask_history(long from) override;

    // No arrival reaches the inbox once this has returned.
    void close();

private:
    explicit Connection(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {}

    void message(const std::string& subject, const std::string& data, bool no_responders) override;
    void connection(bool connected) override;
    void tick() override;

    void deliver(Arrival arrival);
    void on_live(const std::string& text);
    void on_here(const std::string& text);
    void on_reply(const std::string& suffix, const std::string& text);
    void say_here();
    // Sends a request to be answered at <inbox prefix>.<suffix>, with a token of its own.
    void send(const std::string& subject, const std::string& suffix,
              const std::function<std::string(const std::string&)>& body);
    // The token a reply at this suffix must carry, taken: each is good for one answer.
    std::string take_token(const std::string& suffix);

    std::unique_ptr<Transport> transport_;
    std::string game_;
    Seat me_ = Seat::black;
    std::string secret_;
    std::string inbox_prefix_;  // replies come to <prefix>.p<n>, <prefix>.a<k> and <prefix>.h<from>
    long acts_sent_ = 0;
    bool watching_ = false;

    // Shared with the transport's threads.
    std::mutex mutex_;
    Inbox* inbox_ = nullptr;                     // null before begin and after close
    std::map<std::string, std::string> tokens_;  // by reply suffix: the requests waiting
    Complaints complaints_;
    std::chrono::steady_clock::time_point other_heard_;
    bool other_here_ = true;
};

}  // namespace quillane::online
