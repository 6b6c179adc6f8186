// The paced load: games played through by the engine's players, their presses offered at a rate.
#include "paced.hpp"

#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "connections.hpp"
#include "engine/rules.hpp"
#include "measure.hpp"
#include "online/wire/wire.hpp"

namespace quillane::loadgen {

namespace {

using Clock = std::chrono::steady_clock;
using engine::Press;
using online::Seat;

// Most presses one game plays before it is replaced, so that random players' endless games end.
constexpr std::uint64_t LONGEST_GAME = 600;
// Games per player connection: each listens to the live subjects of its games.
constexpr int GAMES_PER_CONNECTION = 10;
// Whole games chosen before the steps, which the games at the tables play through in turn:
// choosing each turn while measuring cost the load tool more than the rest of its work, and took
// the processor from what it measures.
constexpr int SCRIPTS = 64;
constexpr auto RESEND_AFTER = std::chrono::seconds(2);
constexpr auto RETRY_AFTER = std::chrono::milliseconds(100);
// How often the games are looked over for requests to send again: looking over every game at every
// pass of the pacing loop cost more than the presses themselves.
constexpr auto LOOK_OVER_EVERY = std::chrono::milliseconds(20);

enum class Stage { creating, joining, ready, proposing };

struct Game {
    int index = 0;
    natsConnection* conn[2] = {};  // black's and white's
    std::string inbox[2];          // reply subjects' prefixes, one per seat
    std::string code, id, secrets[2];
    natsSubscription* live[2] = {};
    engine::Game board;
    const std::vector<Press>* script = nullptr;  // the game's presses, chosen beforehand
    std::uint64_t n = 0;                         // presses recorded
    Stage stage = Stage::creating;
    Clock::time_point sent{};       // the first proposal of the press in hand
    Clock::time_point last_sent{};  // the latest sending of the request in hand
    bool replied = false, heard = false;
};

}  // namespace

class PacedLoad::Games {
public:
    Games(std::string url, int games, std::optional<engine::Level> level)
        : url_(std::move(url)), urls_(online::server_list(url_)), level_(level), random_(1) {
        for (int i = 0; i < std::min(games, SCRIPTS); ++i) {
            scripts_.push_back(play_a_game());
        }
        games_.resize(static_cast<std::size_t>(games));
        // Which game and seat a live message was heard for, fixed for the program's life: a
        // message of a game just replaced may still be on its way to its closure.
        for (int i = 0; i < 2 * games; ++i) {
            live_closures_.push_back(std::make_unique<std::pair<Games*, int>>(this, i));
        }
    }
    // The subscriptions' threads may be in a handler, or about to be, until each says it is done:
    // no game is started again meanwhile, and nothing they use goes before the last of them.
    ~Games() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        for (auto* nc : conns_) {
            natsConnection_Close(nc);
        }
        {
            std::unique_lock lock(subscriptions_mutex_);
            if (!subscriptions_done_.wait_for(lock, std::chrono::seconds(10),
                                              [&] { return subscriptions_open_ == 0; })) {
                // Freeing what a handler may still use would crash: leave it to the exit.
                std::fprintf(stderr, "quillane-loadgen: the client library did not finish\n");
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
        for (auto& g : games_) {
            for (auto* sub : g.live) {
                natsSubscription_Destroy(sub);
            }
        }
        for (auto* sub : inbox_subs_) {
            natsSubscription_Destroy(sub);
        }
        for (auto* nc : conns_) {
            natsConnection_Destroy(nc);
        }
    }

    std::string open() {
        const int per = GAMES_PER_CONNECTION;
        const int pairs = (static_cast<int>(games_.size()) + per - 1) / per;
        for (int c = 0; c < 2 * pairs; ++c) {
            natsConnection* nc = connect_players(url_);
            if (!nc) {
                return "cannot connect to " + urls_.front();
            }
            conns_.push_back(nc);
            natsInbox* inbox = nullptr;
            natsInbox_Create(&inbox);
            inboxes_.emplace_back(inbox);
            natsInbox_Destroy(inbox);
            inbox_subs_.push_back(subscribe(nc, inboxes_.back() + ".>", on_reply_cb, this));
        }
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < games_.size(); ++i) {
            Game& g = games_[i];
            g.index = static_cast<int>(i);
            const int pair = static_cast<int>(i) / per;
            for (int s = 0; s < 2; ++s) {
                g.conn[s] = conns_[static_cast<std::size_t>(2 * pair + s)];
                g.inbox[s] = inboxes_[static_cast<std::size_t>(2 * pair + s)] + "." +
                             std::to_string(i) + "." + std::to_string(s);
            }
            start_game(g);
        }
        return {};
    }

    bool wait_ready(std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until && !interrupted) {
            {
                std::lock_guard lock(mutex_);
                resend_stale(Clock::now());
                if (creating_ == 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    PacedStep run(double rate, double seconds) {
        PacedStep step;
        step.rate = rate;
        {
            std::lock_guard lock(mutex_);
            latencies_.clear();
            finished_ = resent_ = refused_ = 0;
        }
        const auto start = Clock::now();
        auto next_report = start + std::chrono::seconds(1);
        auto next_look = start;
        long offered = 0;
        std::size_t reported = 0;
        while (!interrupted) {
            const auto now = Clock::now();
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (elapsed >= seconds) {
                break;
            }
            {
                std::lock_guard lock(mutex_);
                const long due = static_cast<long>(rate * elapsed);
                while (offered < due && !ready_.empty()) {
                    Game& g = games_[static_cast<std::size_t>(ready_.front())];
                    ready_.pop_front();
                    propose(g, now);
                    ++offered;
                }
                // Nothing ready: the games are waiting on the server, so the rate is not met.
                offered = std::max(offered, due - static_cast<long>(rate / 10));
                if (now >= next_look) {
                    resend_stale(now);
                    next_look = now + LOOK_OVER_EVERY;
                }
                if (now >= next_report) {
                    std::vector<float> window(
                        latencies_.begin() + static_cast<std::ptrdiff_t>(reported),
                        latencies_.end());
                    std::fprintf(stderr,
                                 "  %4.0f s  %6zu presses/s  p50 %6.2f ms  p99 %7.2f ms  "
                                 "finished %ld  resent %ld\n",
                                 elapsed, window.size(), percentile(window, 0.5),
                                 percentile(window, 0.99), finished_, resent_);
                    reported = latencies_.size();
                    next_report += std::chrono::seconds(1);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::lock_guard lock(mutex_);
        step.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        step.ms = std::move(latencies_);
        latencies_.clear();
        step.presses = static_cast<long>(step.ms.size());
        step.finished = finished_;
        step.resent = resent_;
        step.refused = refused_;
        return step;
    }

private:
    static void on_reply_cb(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        static_cast<Games*>(closure)->on_reply(msg);
    }
    static void on_live_cb(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* where = static_cast<std::pair<Games*, int>*>(closure);
        where->first->on_live(msg, where->second);
    }
    static void on_subscription_done(void* closure) {
        auto* games = static_cast<Games*>(closure);
        std::lock_guard lock(games->subscriptions_mutex_);
        --games->subscriptions_open_;
        games->subscriptions_done_.notify_all();
    }

    // An asynchronous subscription, counted open until its thread has left its handler for good.
    natsSubscription* subscribe(natsConnection* nc, const std::string& subject,
                                natsMsgHandler handler, void* closure) {
        natsSubscription* sub = nullptr;
        if (natsConnection_Subscribe(&sub, nc, subject.c_str(), handler, closure) != NATS_OK) {
            return nullptr;
        }
        natsSubscription_SetPendingLimits(sub, -1, -1);
        std::lock_guard lock(subscriptions_mutex_);
        if (natsSubscription_SetOnCompleteCB(sub, on_subscription_done, this) == NATS_OK) {
            ++subscriptions_open_;
        }
        return sub;
    }

    void start_game(Game& g) {
        for (auto*& sub : g.live) {
            if (sub) {
                natsSubscription_Unsubscribe(sub);
                natsSubscription_Destroy(sub);
                sub = nullptr;
            }
        }
        g.code = online::new_code();
        g.id = online::game_id(g.code);
        g.secrets[0] = online::new_secret();
        g.secrets[1] = online::new_secret();
        g.board = engine::Game{};
        g.script = &scripts_[next_script_++ % scripts_.size()];
        g.n = 0;
        for (int s = 0; s < 2; ++s) {
            // The closure says which seat's connection heard it: only the other player counts.
            g.live[s] = subscribe(g.conn[s], online::live_subject(g.id), on_live_cb,
                                  live_closures_[static_cast<std::size_t>(g.index * 2 + s)].get());
        }
        ++creating_;
        g.stage = Stage::creating;
        send_create(g, Clock::now());
    }

    void send_create(Game& g, Clock::time_point now) {
        const std::string body =
            g.stage == Stage::creating
                ? online::encode(online::CreateRequest{g.code, Seat::black, g.secrets[0]})
                : online::encode(online::JoinRequest{g.code, g.secrets[1]});
        const int s = g.stage == Stage::creating ? 0 : 1;
        const std::string subject(g.stage == Stage::creating ? online::CREATE_SUBJECT
                                                             : online::JOIN_SUBJECT);
        g.sent = g.last_sent = now;
        natsConnection_PublishRequest(g.conn[s], subject.c_str(), (g.inbox[s] + ".s").c_str(),
                                      body.data(), static_cast<int>(body.size()));
    }

    Seat mover(const Game& g) const {
        return g.board.mover == engine::Stone::black ? Seat::black : Seat::white;
    }

    // A whole game's presses, to its win or the longest game: each turn a move of the players'.
    std::vector<Press> play_a_game() {
        engine::Game game;
        std::vector<Press> out;
        while (game.winner == engine::Stone::none && out.size() < LONGEST_GAME) {
            engine::Move move;
            const engine::Board board = game.board();
            if (level_) {
                move = engine::choose_move(board, game.mover, *level_, random_);
            } else {
                // One pass: each move replaces the pick with chance 1/seen, so every one is as
                // likely.
                std::uint32_t seen = 0;
                engine::for_each_move(board, game.mover,
                                      [&](const engine::Move& m, const engine::Board&) {
                                          if (random_.below(++seen) == 0) {
                                              move = m;
                                          }
                                      });
            }
            for (const Press p : engine::presses(move)) {
                if (game.winner != engine::Stone::none || out.size() >= LONGEST_GAME) {
                    break;
                }
                out.push_back(p);
                game.press(p);
            }
        }
        return out;
    }

    void propose(Game& g, Clock::time_point now) {
        const Seat seat = mover(g);
        const int s = static_cast<int>(seat);
        const std::string body =
            online::encode(online::ProposeRequest{seat, g.secrets[s], g.n + 1, (*g.script)[g.n]});
        g.stage = Stage::proposing;
        g.replied = g.heard = false;
        g.sent = g.last_sent = now;
        natsConnection_PublishRequest(g.conn[s], online::propose_subject(g.id).c_str(),
                                      (g.inbox[s] + ".p").c_str(), body.data(),
                                      static_cast<int>(body.size()));
    }

    // Sends the request in hand again; a press's latency still counts from its first proposal.
    void resend(Game& g, Clock::time_point now) {
        if (g.stage == Stage::proposing) {
            const Clock::time_point first = g.sent;
            propose(g, now);
            g.sent = first;
        } else if (g.stage != Stage::ready) {
            send_create(g, now);
        }
    }

    // Requests unanswered for a while (a server or referee lost) are sent again.
    void resend_stale(Clock::time_point now) {
        for (auto& g : games_) {
            if (g.stage != Stage::ready && now - g.last_sent > RESEND_AFTER) {
                ++resent_;
                resend(g, now);
            }
        }
        for (auto it = retries_.begin(); it != retries_.end();) {
            if (now >= it->first) {
                resend(games_[static_cast<std::size_t>(it->second)], now);
                it = retries_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void on_reply(natsMsg* msg) {
        const std::string subject = natsMsg_GetSubject(msg);
        const std::string_view data(natsMsg_GetData(msg),
                                    static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
        // <inbox>.<game>.<seat>.<kind>
        const auto last = subject.rfind('.');
        const auto seat_dot = subject.rfind('.', last - 1);
        const auto game_dot = subject.rfind('.', seat_dot - 1);
        const std::size_t index =
            static_cast<std::size_t>(std::atol(subject.c_str() + game_dot + 1));
        const char kind = subject[last + 1];
        std::lock_guard lock(mutex_);
        if (closing_ || index >= games_.size()) {
            natsMsg_Destroy(msg);
            return;
        }
        Game& g = games_[index];
        const auto now = Clock::now();
        if (data.empty()) {
            // The server's "no responders": no referee listening where this server can see, for
            // a moment (a cluster after losing a server). Ask again shortly.
            retries_.emplace_back(now + RETRY_AFTER, g.index);
            ++resent_;
        } else if (kind == 's' && (g.stage == Stage::creating || g.stage == Stage::joining)) {
            const auto reply = online::decode_seat_reply(data);
            if (reply) {
                if (g.stage == Stage::creating) {
                    g.stage = Stage::joining;
                    send_create(g, now);
                } else {
                    g.stage = Stage::ready;
                    --creating_;
                    ready_.push_back(g.index);
                }
            } else if (reply.error.find("try again") != std::string::npos) {
                retries_.emplace_back(now + RETRY_AFTER, g.index);
            } else {
                // Another game, on another code, from the start.
                ++refused_;
                --creating_;
                start_game(g);
            }
        } else if (kind == 'p' && g.stage == Stage::proposing && !g.replied) {
            const auto reply = online::decode_propose_reply(data);
            if (reply && reply.value->n == g.n + 1) {
                g.replied = true;
                advance(g);
            } else if (!reply && reply.error.find("try again") != std::string::npos) {
                retries_.emplace_back(now + RETRY_AFTER, g.index);
            } else if (!reply) {
                if (refused_++ == 0) {
                    std::fprintf(stderr, "quillane-loadgen: first refusal: %s\n",
                                 reply.error.c_str());
                }
                start_game(g);
            }
        }
        natsMsg_Destroy(msg);
    }

    void on_live(natsMsg* msg, int where) {
        const auto now = Clock::now();
        const auto live = online::decode_live(std::string_view(
            natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
        natsMsg_Destroy(msg);
        if (!live || !std::holds_alternative<online::PressRecord>(*live.value)) {
            return;
        }
        const auto& press = std::get<online::PressRecord>(*live.value);
        std::lock_guard lock(mutex_);
        if (closing_) {
            return;
        }
        Game& g = games_[static_cast<std::size_t>(where / 2)];
        const Seat hearer = static_cast<Seat>(where % 2);
        if (g.stage != Stage::proposing || g.heard || press.n != g.n + 1 ||
            hearer != online::other(mover(g))) {
            return;
        }
        g.heard = true;
        latencies_.push_back(std::chrono::duration<float, std::milli>(now - g.sent).count());
        advance(g);
    }

    // Both the reply and the other player's live message are in: the next press.
    void advance(Game& g) {
        if (!g.replied || !g.heard) {
            return;
        }
        g.board.press((*g.script)[g.n]);
        g.n += 1;
        if (g.board.winner != engine::Stone::none || g.n >= g.script->size()) {
            ++finished_;
            start_game(g);
            return;
        }
        g.stage = Stage::ready;
        ready_.push_back(g.index);
    }

    std::string url_;
    std::vector<std::string> urls_;
    std::optional<engine::Level> level_;
    engine::Random random_;
    std::vector<std::vector<Press>> scripts_;
    std::size_t next_script_ = 0;
    std::vector<natsConnection*> conns_;
    std::vector<std::string> inboxes_;
    std::vector<natsSubscription*> inbox_subs_;
    std::vector<std::unique_ptr<std::pair<Games*, int>>> live_closures_;
    std::mutex mutex_;
    std::vector<Game> games_;
    std::deque<int> ready_;
    std::vector<std::pair<Clock::time_point, int>> retries_;
    std::vector<float> latencies_;
    long creating_ = 0, finished_ = 0, resent_ = 0, refused_ = 0;
    bool closing_ = false;
    std::mutex subscriptions_mutex_;
    std::condition_variable subscriptions_done_;
    int subscriptions_open_ = 0;
};

PacedLoad::PacedLoad(const std::string& url, int games, std::optional<engine::Level> level)
    : games_(std::make_unique<Games>(url, games, level)) {}

PacedLoad::~PacedLoad() = default;

std::string PacedLoad::open() {
    return games_->open();
}

bool PacedLoad::wait_ready(std::chrono::seconds limit) {
    return games_->wait_ready(limit);
}

PacedStep PacedLoad::run(double rate, double seconds) {
    return games_->run(rate, seconds);
}

}  // namespace quillane::loadgen
