// The net tests' fixture: the server test harness (local_server.hpp), a connection as a player or a
// referee makes it, and the games played through them.
#pragma once

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "local_server.hpp"
#include "online/nats/connect.hpp"
#include "online/wire/wire.hpp"

namespace quillane::online::net {

using harness::read_all;

// The harness (local_server.hpp), whose commands fail the test when they fail.
class LocalServer : public harness::LocalServer {
public:
    using harness::LocalServer::LocalServer;
    ~LocalServer() {
        if (!harness::LocalServer::run("stop")) {
            ADD_FAILURE() << "local-server stop failed";
        }
    }
    void run(const std::string& what) const {
        if (!harness::LocalServer::run(what)) {
            ADD_FAILURE() << "local-server " << what << " failed";
        }
    }
};

// A connection as a player makes it (no credentials), or with a user's; to one server, or to any
// of a cluster's (a comma-separated list), the first of them when `first_server`.
class Client {
public:
    explicit Client(const std::string& url, const std::string& user = "",
                    const std::string& password = "", bool first_server = false) {
        nats::Settings settings;
        settings.url = url;
        settings.in_order = first_server;
        settings.user = user;
        settings.password = password;
        settings.max_reconnect = -1;
        settings.reconnect_wait_ms = 100;
        settings.on_error = on_error;
        settings.closure = this;
        auto made = nats::connect(settings);
        if (const auto* failure = std::get_if<nats::Failure>(&made)) {
            throw std::runtime_error(std::string("cannot connect: ") +
                                     natsStatus_GetText(failure->status));
        }
        nc = std::get<natsConnection*>(made);
    }
    ~Client() {
        natsConnection_Close(nc);
        natsConnection_Destroy(nc);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The reply's text, or nothing after the timeout.
    std::optional<std::string> request(const std::string& subject, const std::string& body,
                                       int ms = 2000) {
        natsMsg* reply = nullptr;
        if (natsConnection_Request(&reply, nc, subject.c_str(), body.data(),
                                   static_cast<int>(body.size()), ms) != NATS_OK) {
            return std::nullopt;
        }
        std::string text(natsMsg_GetData(reply),
                         static_cast<std::size_t>(natsMsg_GetDataLength(reply)));
        natsMsg_Destroy(reply);
        return text;
    }
    // Asks until a reply that is not "try again" comes, within `attempts` tries. A request the
    // server finds no referee for fails at once (while a referee reconnects after losing its
    // server, say), so the tries must span several seconds.
    std::string ask(const std::string& subject, const std::string& body, int attempts = 100) {
        for (int i = 0; i < attempts; ++i) {
            const auto reply = request(subject, body, 1000);
            if (reply && reply->find("try again") == std::string::npos) {
                return *reply;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "(no answer)";
    }
    natsStatus publish(const std::string& subject, const std::string& body,
                       const char* reply = nullptr) {
        const int size = static_cast<int>(body.size());
        return reply ? natsConnection_PublishRequest(nc, subject.c_str(), reply, body.data(), size)
                     : natsConnection_Publish(nc, subject.c_str(), body.data(), size);
    }
    int errors() const { return errors_.load(); }
    std::string last_error() {
        const char* text = nullptr;
        natsConnection_GetLastError(nc, &text);
        return text ? text : "";
    }

    natsConnection* nc = nullptr;

private:
    static void on_error(natsConnection*, natsSubscription*, natsStatus, void* closure) {
        static_cast<Client*>(closure)->errors_ += 1;
    }
    std::atomic<int> errors_{0};
};

// What a player keeps of a game.
struct Seats {
    std::string code = new_code();
    std::string id = game_id(code);
    std::string black = new_secret();
    std::string white = new_secret();
    const std::string& secret(Seat s) const { return s == Seat::black ? black : white; }
};

// Black takes the top row while White plays below it: Black wins at press 13.
inline const std::vector<const char*> SHORT_GAME = {"a1",  "end", "a2",  "end", "b1",  "end", "b2",
                                                    "end", "c1",  "end", "c2",  "end", "d1"};

inline std::string propose_body(const Seats& g, Seat seat, std::uint64_t n, const char* press) {
    return encode(ProposeRequest{seat, g.secret(seat), n, *parse_press(press)});
}

inline std::string act_body(const Seats& g, Seat seat, const char* act) {
    return encode(ActRequest{seat, g.secret(seat), *parse_act(act)});
}

inline void open_game(Client& c, const Seats& g) {
    const auto created = decode_seat_reply(
        c.ask("quillane.create", encode(CreateRequest{g.code, Seat::black, g.black})));
    ASSERT_TRUE(created) << created.error;
    const auto joined =
        decode_seat_reply(c.ask("quillane.join", encode(JoinRequest{g.code, g.white})));
    ASSERT_TRUE(joined) << joined.error;
    ASSERT_EQ(joined.value->seat, Seat::white);
}

// Who presses at each step of a list of presses played from the start.
inline Seat seat_at(const std::vector<const char*>& presses, std::size_t index) {
    Seat seat = Seat::black;
    for (std::size_t i = 0; i < index; ++i) {
        if (std::string_view(presses[i]) == "end") {
            seat = other(seat);
        }
    }
    return seat;
}

// Plays presses [from, to) of a list, each answered "ok".
inline void play(Client& c, const Seats& g, const std::vector<const char*>& presses,
                 std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const std::string reply =
            c.ask(propose_subject(g.id), propose_body(g, seat_at(presses, i), i + 1, presses[i]));
        const auto answer = decode_propose_reply(reply);
        ASSERT_TRUE(answer) << "press " << i + 1 << ": " << reply;
        ASSERT_EQ(answer.value->n, i + 1);
    }
}

// The whole record as history pages give it.
inline std::vector<PressRecord> history(Client& c, const std::string& id,
                                        HistoryReply* last = nullptr) {
    std::vector<PressRecord> all;
    for (int page = 0; page < 1000; ++page) {
        const auto h = decode_history_reply(
            c.ask(history_subject(id), encode(HistoryRequest{all.size() + 1})));
        if (!h) {
            ADD_FAILURE() << "history: " << h.error;
            break;
        }
        all.insert(all.end(), h.value->presses.begin(), h.value->presses.end());
        if (last) {
            *last = *h.value;
        }
        if (!h.value->more) {
            break;
        }
    }
    return all;
}

inline void expect_record_is(Client& c, const Seats& g, const std::vector<const char*>& presses) {
    const auto record = history(c, g.id);
    ASSERT_EQ(record.size(), presses.size());
    for (std::size_t i = 0; i < presses.size(); ++i) {
        EXPECT_EQ(record[i], (PressRecord{i + 1, seat_at(presses, i), *parse_press(presses[i])}))
            << i;
    }
}

inline std::string refusal(const std::string& reply) {
    const auto r = decode_propose_reply(reply);
    return r.refused ? r.error : "(not a refusal) " + reply;
}

// The number of messages in the games' stream, asked with the referee's rights (and how many
// copies of it the servers keep).
inline std::uint64_t stored(const LocalServer& server, std::int64_t* replicas = nullptr) {
    Client admin(server.url(), "referee", server.password());
    jsCtx* js = nullptr;
    natsConnection_JetStream(&js, admin.nc, nullptr);
    jsStreamInfo* info = nullptr;
    std::uint64_t count = ~std::uint64_t{0};
    if (js_GetStreamInfo(&info, js, std::string(STREAM).c_str(), nullptr, nullptr) == NATS_OK) {
        count = info->State.Msgs;
        if (replicas && info->Config) {
            *replicas = info->Config->Replicas;
        }
        jsStreamInfo_Destroy(info);
    }
    jsCtx_Destroy(js);
    return count;
}

// The partitions referee K said it judges, once it shares them with `others` other referees
// (waiting, bounded, for it to say so).
inline std::vector<int> partitions_judged_by(const LocalServer& server, int k, int others) {
    const std::string sharing =
        others == 0 ? "alone" : "with " + std::to_string(others) + " other referee";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string said = server.log("referee-" + std::to_string(k) + ".log");
        const auto at = said.rfind("judging the games of partitions");
        const auto end = said.find('\n', at);
        if (at != std::string::npos && end != std::string::npos &&
            said.substr(at, end - at).find(sharing) != std::string::npos) {
            std::istringstream numbers(said.substr(at + 31, said.find(" (of", at) - at - 31));
            std::vector<int> out;
            for (int p = 0; numbers >> p;) {
                out.push_back(p);
            }
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "referee " << k << " never said it judges partitions " << sharing;
    return {};
}

// A new game whose requests go to one of these partitions.
inline Seats game_in(const std::vector<int>& partitions) {
    for (int i = 0; i < 10000; ++i) {
        Seats g;
        if (std::find(partitions.begin(), partitions.end(), partition_of(g.id)) !=
            partitions.end()) {
            return g;
        }
    }
    ADD_FAILURE() << "no game found in the partitions given";
    return {};
}

// The presses a referee said it accepted, over all its reports.
inline std::uint64_t presses_accepted(const std::string& said) {
    std::uint64_t total = 0;
    for (auto at = said.find("accepted "); at != std::string::npos;
         at = said.find("accepted ", at + 1)) {
        total += std::strtoull(said.c_str() + at + 9, nullptr, 10);
    }
    return total;
}

}  // namespace quillane::online::net
