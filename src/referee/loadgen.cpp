// quillane-loadgen: many games at once between the engine's players, through a NATS server (or a
// cluster) and its referees, at a set press rate; times each press from its proposal to its arrival
// on the other player's live subscription, and what the servers and referees spend. With --bare,
// the limit instead: JetStream appends alone, as fast as the server takes them.
#include <nats/nats.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/player.hpp"
#include "engine/rules.hpp"
#include "online/nats/connect.hpp"
#include "online/wire/wire.hpp"

namespace {

using namespace quillane;
using Clock = std::chrono::steady_clock;
using engine::Press;
using online::Seat;

// Goes to stdout with status 0 for --help, and to stderr with status 2 after an unknown option or
// one whose value is missing.
const char* const USAGE =
    "usage: quillane-loadgen --server URL[,URL...] [--games N] [--rates R[,R...]] [--seconds S]\n"
    "                        [--level random|easy|medium|hard] [--watch NAME=PID]...\n"
    "       quillane-loadgen --bare --server URL --password-file FILE [--seconds S]\n"
    "  --games N      games played at once (default 1000; each finished game is replaced)\n"
    "  --rates R,...  presses a second to offer, one step each (default 5000)\n"
    "  --seconds S    each step's length (default 10)\n"
    "  --level L      how the players choose their turns (default random: any legal move)\n"
    "  --watch N=PID  a server or referee process to account CPU and memory for (repeatable)\n"
    "  --bare         JetStream appends only, with the referee's password: the server's limit\n"
    "Talks to loopback servers only.\n";

// Most presses one game plays before it is replaced, so that random players' endless games end.
constexpr std::uint64_t LONGEST_GAME = 600;
// Games per player connection: each listens to the live subjects of its games.
constexpr int GAMES_PER_CONNECTION = 10;
// Whole games chosen before the steps, which the games at the tables play through in turn:
// choosing each turn while measuring cost the load generator more than the rest of its work, and
// took the processor from what it measures.
constexpr int SCRIPTS = 64;
// Counted from last_sent, so each sending restarts the wait; it applies to creating, joining and
// proposing alike.
constexpr auto RESEND_AFTER = std::chrono::seconds(2);
// The wait of an entry in retries_, for an empty reply or one that says "try again". Entries are
// looked at in passes, so the real wait is this plus up to one pass.
constexpr auto RETRY_AFTER = std::chrono::milliseconds(100);
// How often the games are looked over for requests to send again: looking over every game at every
// pass of the pacing loop cost more than the presses themselves.
constexpr auto LOOK_OVER_EVERY = std::chrono::milliseconds(20);

// Returns 1 so that a caller can print the reason and leave with a failing status in one
// statement.
int fail(const std::string& reason) {
    std::fprintf(stderr, "quillane-loadgen: %s\n", reason.c_str());
    return 1;
}

// Only loopback: a load generator must not be pointed at someone else's server.
bool loopback_only(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        const auto scheme = url.find("://");
        std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
        rest = rest.substr(rest.find('@') == std::string::npos ? 0 : rest.find('@') + 1);
        if (rest.rfind("127.0.0.1:", 0) != 0 && rest.rfind("localhost:", 0) != 0 &&
            rest.rfind("[::1]:", 0) != 0) {
            return false;
        }
    }
    return true;
}

// Gives nullptr when no connection is made, dropping the reason. The caller owns the connection
// and must close and destroy it.
natsConnection* connect(const std::string& url, const std::string& user = "",
                        const std::string& password = "") {
    nats::Settings settings;
    settings.url = url;
    settings.user = user;
    settings.password = password;
    settings.max_reconnect = -1;
    settings.reconnect_wait_ms = 100;
    settings.shared_delivery = true;
    settings.max_pending_messages = 1 << 20;
    // Each proposal goes out at once, as a player's would, rather than waking a flusher thread.
    settings.send_asap = true;
    auto made = nats::connect(settings);
    return std::holds_alternative<natsConnection*>(made) ? std::get<natsConnection*>(made)
                                                         : nullptr;
}

// What a process has used: processor seconds and resident memory, from /proc.
struct Usage {
    double cpu_seconds = 0;
    double rss_mib = 0;
};
// Gives zeros for a process that cannot be read, such as one that has ended. Both figures are
// totals as of now, so the processor time of a step is the difference between two calls.
Usage usage_of(int pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const auto close = text.rfind(')');
    // The command name may itself hold spaces and parentheses, so fields are counted from the last
    // ")". Skipping two characters lands on the state field, which is number 1 here. With 100
    // ticks a second, a utime of 200 and an stime of 50 give 2.5 seconds.
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i) {
            if (i >= 12) {
                ticks += std::atof(field.c_str());
            }
        }
        u.cpu_seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel gives this line in kB: "VmRSS: 20480 kB" gives 20.0 MiB, as atof skips the
        // blanks and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) {
            u.rss_mib = std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return u;
}

// main takes `start` afresh before each step, so a step is charged with its own processor time and
// not with the warm-up's.
struct Watched {
    std::string name;
    int pid = 0;
    Usage start;
};

// Reorders `v`, so a caller that needs the order of arrival must pass a copy. An empty vector
// gives 0.
double percentile(std::vector<float>& v, double p) {
    if (v.empty()) {
        return 0;
    }
    // For 200 values, p 0.5 picks index 100 and p 0.99 index 198; p 1.0 would be index 200, one
    // past the end, and the bound brings it to 199, the largest value.
    const auto k =
        std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Set from the signal handler, which does nothing else; the loops in wait_ready, run and bare poll
// it and finish in order, so that results so far are still printed.
std::atomic<bool> interrupted{false};
void on_signal(int) {
    interrupted = true;
}

// ---- Games ----------------------------------------------------------------------------------

enum class Stage { creating, joining, ready, proposing };

// One table, whose successive games reuse this object. Arrays of two are indexed by seat, black 0
// and white 1. Once the games are opened, the fields change under Load::mutex_, since library
// callbacks and the pacing loop both work on them.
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
    // The two arrivals that complete a press, in either order; propose clears both and advance
    // waits for both.
    bool replied = false, heard = false;
};

// Keeps a fixed number of tables playing. Each table goes from creating to joining to ready, then
// between proposing and ready until its script ends, when start_game begins again on the same
// table. Replies and live messages move a table along from the callbacks, while run decides when a
// ready one proposes. Call open, then wait_ready, then run as often as needed.
class Load {
public:
    Load(std::string url, int games, engine::Level level, bool levels)
        : url_(std::move(url)),
          urls_(online::server_list(url_)),
          level_(level),
          use_level_(levels),
          random_(1) {
        // Five games get five scripts, a thousand get 64. There must be at least one game:
        // start_game takes a remainder by the number of scripts. main enforces this.
        for (int i = 0; i < std::min(games, SCRIPTS); ++i) {
            scripts_.push_back(play_a_game());
        }
        // The size never changes after this, so references to a Game stay valid and its index can
        // serve as its name in reply subjects.
        games_.resize(static_cast<std::size_t>(games));
        // Which game and seat a live message was heard for, fixed for the program's life: a
        // message of a game just replaced may still be on its way to its closure.
        for (int i = 0; i < 2 * games; ++i) {
            // Entry i stands for game i / 2 and seat i % 2. Each pair has its own allocation, so
            // the address handed to the library holds while this vector grows.
            live_closures_.push_back(std::make_unique<std::pair<Load*, int>>(this, i));
        }
    }
    ~Load() {
        // Subscriptions go before the connections they were made on.
        for (auto& g : games_) {
            for (auto* sub : g.live) {
                natsSubscription_Destroy(sub);
            }
        }
        for (auto* sub : inbox_subs_) {
            natsSubscription_Destroy(sub);
        }
        for (auto* nc : conns_) {
            natsConnection_Close(nc);
            natsConnection_Destroy(nc);
        }
    }

    // Returns an empty string on success, otherwise the reason. Connections made before a failure
    // are left to the destructor.
    std::string open() {
        const int per = GAMES_PER_CONNECTION;
        // Rounds up: 25 games make 3 pairs, so 6 connections. In each pair the even connection
        // carries black and the odd one white, so a press is heard over a different connection
        // from the one that proposed it.
        const int pairs = (static_cast<int>(games_.size()) + per - 1) / per;
        for (int c = 0; c < 2 * pairs; ++c) {
            natsConnection* nc = connect(url_);
            if (!nc) {
                return "cannot connect to " + urls_.front();
            }
            conns_.push_back(nc);
            natsInbox* inbox = nullptr;
            natsInbox_Create(&inbox);
            // The vector keeps its own copy of the text, so the library's string can be destroyed
            // on the next line.
            inboxes_.emplace_back(inbox);
            natsInbox_Destroy(inbox);
            natsSubscription* sub = nullptr;
            // One wildcard subscription takes the replies for all games on this connection; the
            // end of the subject tells them apart, which spares a subscription for each request.
            natsConnection_Subscribe(&sub, nc, (inboxes_.back() + ".>").c_str(), on_reply_cb, this);
            // Lifts the client's limits on waiting messages, so that a burst of replies is queued
            // rather than dropped.
            natsSubscription_SetPendingLimits(sub, -1, -1);
            inbox_subs_.push_back(sub);
        }
        // The first create request can be answered while later games are still being set up.
        // Holding the lock makes on_reply wait until every game has its connections and inboxes.
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < games_.size(); ++i) {
            Game& g = games_[i];
            g.index = static_cast<int>(i);
            const int pair = static_cast<int>(i) / per;
            for (int s = 0; s < 2; ++s) {
                // Game 25 is in pair 2: black on connection 4, white on 5. White's prefix is then
                // that connection's inbox followed by ".25.1", and each request adds its kind,
                // ".s" or ".p".
                g.conn[s] = conns_[static_cast<std::size_t>(2 * pair + s)];
                g.inbox[s] = inboxes_[static_cast<std::size_t>(2 * pair + s)] + "." +
                             std::to_string(i) + "." + std::to_string(s);
            }
            start_game(g);
        }
        return {};
    }

    // Waits (bounded) until every game has both seats.
    bool wait_ready(std::chrono::seconds limit) {
        // False means the limit passed or a signal came. The lock is let go during each sleep,
        // since the replies that bring creating_ down to 0 need it.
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

    // Offers presses at `rate` a second for `seconds`, printing a progress line each second.
    struct Step {
        // `rate` is what was asked for and `seconds` what was measured; `ms` has one latency for
        // each press heard, and `presses` is its length.
        double rate = 0, seconds = 0;
        long presses = 0, finished = 0, resent = 0, refused = 0;
        std::vector<float> ms;
    };
    Step run(double rate, double seconds) {
        Step step;
        step.rate = rate;
        {
            // Games carry on from one step to the next. A press proposed before this reset but
            // heard after it counts in the new step.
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
                // The total owed since the start, not a share for each pass, so a late wake-up is
                // made good on the next one: at 5000 a second, 500 are due after 0.1 s and 505
                // after 0.101 s.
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
                    // A copy, because percentile reorders its input and `reported` relies on
                    // latencies_ staying in order of arrival. The window holds what came since the
                    // last line, whereas finished and resent run from the start of the step.
                    std::vector<float> window(
                        latencies_.begin() + static_cast<std::ptrdiff_t>(reported),
                        latencies_.end());
                    std::fprintf(stderr,
                                 "  %4.0f s  %6zu presses/s  p50 %6.2f ms  p99 %7.2f ms  "
                                 "finished %ld  resent %ld\n",
                                 elapsed, window.size(), percentile(window, 0.5),
                                 percentile(window, 0.99), finished_, resent_);
                    reported = latencies_.size();
                    // Adds to the planned time rather than to now, so lateness in one report does
                    // not shift the later ones.
                    next_report += std::chrono::seconds(1);
                }
            }
            // Sleeps with the lock released, which is when the callbacks can get in.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The loop does not wait for presses still in flight. The real elapsed time is taken, as
        // the last pass overshoots and a signal cuts the step short; rates are worked out from it.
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
    // The library takes a plain function, so the object comes back through the closure. The
    // message now belongs to on_reply, which destroys it on each of its paths.
    static void on_reply_cb(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        static_cast<Load*>(closure)->on_reply(msg);
    }
    static void on_live_cb(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* where = static_cast<std::pair<Load*, int>*>(closure);
        where->first->on_live(msg, where->second);
    }

    void start_game(Game& g) {
        // The caller holds mutex_. The old game's subscriptions must go first, or they would be
        // lost when the new ones overwrite the pointers.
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
        // Scripts are dealt in turn, starting over after the last. The pointer stays good because
        // scripts_ does not change after the constructor.
        g.script = &scripts_[next_script_++ % scripts_.size()];
        g.n = 0;
        for (int s = 0; s < 2; ++s) {
            // The closure says which seat's connection heard it: only the other player counts.
            natsConnection_Subscribe(
                &g.live[s], g.conn[s], online::live_subject(g.id).c_str(), on_live_cb,
                live_closures_[static_cast<std::size_t>(g.index * 2 + s)].get());
            // The same lifting of limits as for replies: a dropped live message would leave its
            // press unheard.
            natsSubscription_SetPendingLimits(g.live[s], -1, -1);
        }
        // Matched by the decrement when the join is answered. The live subscriptions are made
        // before the create request goes out, so they are in place before the first press.
        ++creating_;
        g.stage = Stage::creating;
        send_create(g, Clock::now());
    }

    // Sends the create or the join request according to the stage, so the stage must be set before
    // the call. Black creates and white joins with the same code, each over its own connection and
    // with its own secret.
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
        // A script ends with the winning press or at 600 presses, whichever comes first. The press
        // that wins is included, since `out` takes it before the board does.
        while (game.winner == engine::Stone::none && out.size() < LONGEST_GAME) {
            engine::Move move;
            const engine::Board board = game.board();
            if (use_level_) {
                move = engine::choose_move(board, game.mover, level_, random_);
            } else {
                // One pass: each move replaces the pick with chance 1/seen, so every one is as
                // likely.
                std::uint32_t seen = 0;
                engine::for_each_move(board, game.mover,
                                      [&](const engine::Move& m, const engine::Board&) {
                                          // The first move seen is always taken. With three moves,
                                          // the first then survives the second with chance 1/2 and
                                          // the third with chance 2/3, which makes 1/3, the same
                                          // as for the others.
                                          if (random_.below(++seen) == 0) {
                                              move = m;
                                          }
                                      });
            }
            // A turn is several presses, and the game may be won or the limit reached partway
            // through, so both are tested before each one.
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

    // Needs the lock held and g.n below the script's length, which advance sees to. Presses are
    // numbered from 1 and the script from 0: with n at 0 this proposes press 1, script[0]. A
    // second sending before n moves carries the same number and press.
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
        // A ready game has no request in hand, so a retry entry that has outlived its request
        // sends nothing.
        if (g.stage == Stage::proposing) {
            // propose overwrites `sent`, so the first time is put back. A press proposed at 0 s,
            // sent again at 2 s and heard at 2.05 s counts as 2050 ms, not 50.
            const Clock::time_point first = g.sent;
            propose(g, now);
            g.sent = first;
        } else if (g.stage != Stage::ready) {
            send_create(g, now);
        }
    }

    // Requests unanswered for a while (a server or referee lost) are sent again.
    void resend_stale(Clock::time_point now) {
        // The caller holds mutex_. Two sources: requests gone stale without an answer, and retries
        // whose time has come. A resend renews last_sent, so a game is not found stale again on
        // the next pass.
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
        // Owns `msg`. The inbox prefix has dots of its own, so the parts are found from the right:
        // in "a.b.25.1.p" the last dot precedes the kind, the one before it the seat and the one
        // before that the game. atol stops at the next dot and gives 25.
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
        if (index >= games_.size()) {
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
                // The create's answer leads straight to the join, and the join's answer makes the
                // game ready. The stage changes first because send_create reads it.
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
                ++refused_;
                g.sent = now - RESEND_AFTER;  // another code, soon
                g.code = online::new_code();
                g.id = online::game_id(g.code);
            }
        } else if (kind == 'p' && g.stage == Stage::proposing && !g.replied) {
            const auto reply = online::decode_propose_reply(data);
            // A good reply for another press number, such as a late answer to an earlier sending,
            // matches none of these branches and is dropped.
            if (reply && reply.value->n == g.n + 1) {
                g.replied = true;
                advance(g);
            } else if (!reply && reply.error.find("try again") != std::string::npos) {
                retries_.emplace_back(now + RETRY_AFTER, g.index);
            } else if (!reply) {
                // Prints a refusal only when none has been counted since run last reset the
                // counter, so a failing step does not flood the terminal.
                if (refused_++ == 0) {
                    std::fprintf(stderr, "quillane-loadgen: first refusal: %s\n",
                                 reply.error.c_str());
                }
                // A refused proposal ends the game, and the table goes on with a new one.
                start_game(g);
            }
        }
        natsMsg_Destroy(msg);
    }

    void on_live(natsMsg* msg, int where) {
        // Taken before decoding and before waiting for the lock, so that neither adds to the
        // measured latency.
        const auto now = Clock::now();
        const auto live = online::decode_live(std::string_view(
            natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))));
        natsMsg_Destroy(msg);
        if (!live || !std::holds_alternative<online::PressRecord>(*live.value)) {
            return;
        }
        const auto& press = std::get<online::PressRecord>(*live.value);
        std::lock_guard lock(mutex_);
        // For `where` 51 this is game 25, and the hearer is seat 1, white.
        Game& g = games_[static_cast<std::size_t>(where / 2)];
        const Seat hearer = static_cast<Seat>(where % 2);
        // Both seats subscribe to the game, so the mover hears the press too; that copy is
        // ignored. The board and n do not move until advance, so mover(g) is still the player who
        // proposed. `heard` keeps a repeated message from being counted twice.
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
        // Called from both callbacks; whichever comes second gets past this test.
        if (!g.replied || !g.heard) {
            return;
        }
        // The board takes the press before n moves on, as n is still its place in the script. A
        // script that stops at 600 presses without a winner ends the game too.
        g.board.press((*g.script)[g.n]);
        g.n += 1;
        if (g.board.winner != engine::Stone::none || g.n >= g.script->size()) {
            ++finished_;
            start_game(g);
            return;
        }
        g.stage = Stage::ready;
        // Queued rather than proposed here, so that run alone sets the pace.
        ready_.push_back(g.index);
    }

    // Must be declared before urls_, which is made from it: members are initialised in the order
    // of declaration, and by then the constructor's argument has been moved away.
    std::string url_;
    std::vector<std::string> urls_;
    engine::Level level_;
    bool use_level_;
    // Started from the fixed seed 1, so it begins each run of the program in the same state.
    engine::Random random_;
    std::vector<std::vector<Press>> scripts_;
    std::size_t next_script_ = 0;
    // inboxes_ and inbox_subs_ run parallel to this, one entry for each connection.
    std::vector<natsConnection*> conns_;
    std::vector<std::string> inboxes_;
    std::vector<natsSubscription*> inbox_subs_;
    std::vector<std::unique_ptr<std::pair<Load*, int>>> live_closures_;
    // Guards the games, the queues, the latencies and the counters below. It is not recursive: the
    // public calls and the two message handlers take it, and the private helpers they call expect
    // it held and must not lock it again.
    std::mutex mutex_;
    std::vector<Game> games_;
    // Taken from the front and refilled at the back, so the game that has waited longest proposes
    // next.
    std::deque<int> ready_;
    // When to send again, and for which game. An entry is not withdrawn if the game moves on
    // meanwhile; resend goes by the game's stage at that time.
    std::vector<std::pair<Clock::time_point, int>> retries_;
    std::vector<float> latencies_;
    // creating_ is the number of games without both seats and carries over between steps; run sets
    // the other three to 0. Timed-out requests and empty replies count as resent, but "try again"
    // replies do not.
    long creating_ = 0, finished_ = 0, resent_ = 0, refused_ = 0;
};

// ---- The limit --------------------------------------------------------------------------------

int bare(const std::string& url, const std::string& password, double seconds) {
    const auto urls = online::server_list(url);
    natsConnection* nc = connect(url, "referee", password);
    if (!nc) {
        return fail("cannot connect to " + urls.front() + " as the referee");
    }
    jsOptions options;
    jsOptions_Init(&options);
    // Bounds the appends still waiting for their acknowledgement. The sending loop has no pause of
    // its own, so this is what holds it to the server's speed.
    options.PublishAsync.MaxPending = 4096;
    jsCtx* js = nullptr;
    natsConnection_JetStream(&js, nc, &options);
    // The games' stream must be there (a referee made it); appends go to a thousand new games.
    const std::string body =
        online::encode_record(online::PressRecord{1, Seat::black, Press::end_turn});
    std::vector<std::string> subjects;
    for (int i = 0; i < 1000; ++i) {
        subjects.push_back(online::record_subject(online::game_id(online::new_code())));
    }
    long sent = 0;
    const auto start = Clock::now();
    auto next_report = start + std::chrono::seconds(1);
    while (!interrupted) {
        const auto now = Clock::now();
        // The clock is read once for each batch of 64 appends rather than for each append.
        if (now - start >= std::chrono::duration<double>(seconds)) {
            break;
        }
        for (int i = 0; i < 64; ++i) {
            js_PublishAsync(js, subjects[static_cast<std::size_t>(sent % 1000)].c_str(),
                            body.data(), static_cast<int>(body.size()), nullptr);
            ++sent;
        }
        if (now >= next_report) {
            std::fprintf(stderr, "  %4.0f s  %ld appends sent\n",
                         std::chrono::duration<double>(now - start).count(), sent);
            next_report += std::chrono::seconds(1);
        }
    }
    // Waits up to 10 seconds for the outstanding acknowledgements, and only then is the time read.
    // So 500000 appends sent in 10 s and settled in another 0.5 s are given as 47619 a second, not
    // 50000.
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = 10000;
    js_PublishAsyncComplete(js, &wait);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("bare  appends %ld  in %.1f s  %.0f appends/s\n", sent, elapsed,
                static_cast<double>(sent) / elapsed);
    jsCtx_Destroy(js);
    natsConnection_Close(nc);
    natsConnection_Destroy(nc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    int games = 1000;
    std::vector<double> rates = {5000};
    double seconds = 10;
    bool bare_mode = false;
    std::string password_file;
    engine::Level level = engine::Level::easy;
    bool levels = false;
    // Its own cost too: it shares the machine with what it measures.
    std::vector<Watched> watched = {{"loadgen", static_cast<int>(getpid()), {}}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails its test and falls through to the
        // final branch, which reports it as incomplete.
        const bool has = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--server" && has) {
            server = argv[++i];
        } else if (arg == "--games" && has) {
            games = std::atoi(argv[++i]);
        } else if (arg == "--rates" && has) {
            // The list replaces the default rather than adding to it. Text that atof cannot read
            // becomes 0, which the range check below refuses.
            rates.clear();
            for (const auto& r : quillane::online::server_list(argv[++i])) {
                rates.push_back(std::atof(r.c_str()));
            }
        } else if (arg == "--seconds" && has) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--bare") {
            bare_mode = true;
        } else if (arg == "--password-file" && has) {
            password_file = argv[++i];
        } else if (arg == "--level" && has) {
            const std::string name = argv[++i];
            levels = name != "random";
            if (levels) {
                const auto parsed = engine::parse_level(name);
                if (!parsed) {
                    return fail("--level takes random, easy, medium or hard");
                }
                level = *parsed;
            }
        } else if (arg == "--watch" && has) {
            const std::string w = argv[++i];
            const auto eq = w.find('=');
            // "ref=1234" gives the name "ref" and pid 1234. A missing "=" or a pid that is no
            // number gives 0 and is refused.
            const int pid = eq == std::string::npos ? 0 : std::atoi(w.c_str() + eq + 1);
            if (pid <= 0) {
                return fail("--watch takes NAME=PID");
            }
            watched.push_back({w.substr(0, eq), pid, usage_of(pid)});
        } else {
            std::fprintf(stderr, "quillane-loadgen: unknown or incomplete option: %.60s\n%s",
                         argv[i], USAGE);
            return 2;
        }
    }
    // Split here for the checks; bare and Load are given the whole string and split it again.
    const auto urls = quillane::online::server_list(server);
    if (urls.empty()) {
        return fail("--server is required");
    }
    if (!loopback_only(urls)) {
        return fail("only servers on loopback (127.0.0.1, localhost, [::1]) are loaded");
    }
    if (games < 1 || games > 100000 || seconds <= 0 || seconds > 3600 || rates.empty() ||
        std::any_of(rates.begin(), rates.end(), [](double r) { return r <= 0 || r > 1e6; })) {
        return fail("--games 1 to 100000, --seconds up to 3600, rates above 0");
    }
    // An interrupt ends the current loop instead of the process, so the figures get printed.
    // SIGPIPE is ignored because a write to a connection the server has closed would otherwise
    // kill the program.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);
    // As the referee: no spinning for the client library's locks on a machine it shares.
    nats_Open(0);
    nats_SetMessageDeliveryPoolSize(2);

    int status = 0;
    if (bare_mode) {
        std::ifstream in(password_file);
        std::string password;
        // The password is the file's first line; later lines are not read.
        if (!in || !std::getline(in, password) || password.empty()) {
            return fail("--bare needs --password-file with the referee's password");
        }
        status = bare(server, password, seconds);
    } else {
        // The block matters: `load` is destroyed at its end, which closes the connections before
        // nats_Close shuts the library down.
        Load load(server, games, level, levels);
        if (const std::string error = load.open(); !error.empty()) {
            return fail(error);
        }
        if (!load.wait_ready(std::chrono::seconds(60))) {
            return fail("the games were not all opened within a minute");
        }
        std::fprintf(stderr, "quillane-loadgen: %d games open; warming up\n", games);
        // The referees' caches fill: not part of any step.
        load.run(rates.front(), 3);
        for (const double rate : rates) {
            // Taken right before each step, so that the differences below cover that step and
            // little else.
            for (auto& w : watched) {
                w.start = usage_of(w.pid);
            }
            std::fprintf(stderr, "quillane-loadgen: %.0f presses/s offered for %.0f s\n", rate,
                         seconds);
            // Not const, since percentile reorders step.ms. That does no harm between the calls
            // below, as each finds its value whatever the order.
            auto step = load.run(rate, seconds);
            std::printf(
                "games %d  offered %.0f/s  presses %ld  %.0f/s  p50 %.2f ms  p99 %.2f ms  "
                "max %.2f ms  finished %ld  resent %ld  refused %ld\n",
                games, rate, step.presses, static_cast<double>(step.presses) / step.seconds,
                percentile(step.ms, 0.5), percentile(step.ms, 0.99), percentile(step.ms, 1.0),
                step.finished, step.resent, step.refused);
            for (const auto& w : watched) {
                const Usage now = usage_of(w.pid);
                // 4 processor seconds over a 10 s step are 0.40 cores; with 500 games that is 0.80
                // for 1000, and with 50000 presses 80 µs a press. Memory is the figure at the end
                // of the step, not a difference.
                const double cores = (now.cpu_seconds - w.start.cpu_seconds) / step.seconds;
                std::printf(
                    "  %-10s cpu %.2f cores (%.2f per 1000 games, %.1f µs a press)  rss %.1f MiB "
                    "(%.1f per 1000 games)\n",
                    w.name.c_str(), cores, cores * 1000.0 / games,
                    step.presses ? (now.cpu_seconds - w.start.cpu_seconds) * 1e6 /
                                       static_cast<double>(step.presses)
                                 : 0.0,
                    now.rss_mib, now.rss_mib * 1000.0 / games);
            }
            // Makes each step's lines appear as it ends, even when stdout is a file or a pipe. An
            // interrupted step is still printed, and the remaining rates are skipped.
            std::fflush(stdout);
            if (interrupted) {
                break;
            }
        }
    }
    nats_Close();
    return status;
}
