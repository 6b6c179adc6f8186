// Hosting, joining and coming back to an online game, then playing it through the remote player.
#include "online/session.hpp"

#include <cstdlib>
#include <stdexcept>

#include "game/loop.hpp"
#include "online/seat_store.hpp"

namespace quillane::online {
namespace {

// What a referee answered to create or join (carrying the request's token): the seat, or none
// with its reason.
std::optional<Seat> seat_from(const std::optional<std::string>& reply, const std::string& token,
                              const std::string& game, std::string& problem) {
    if (!reply) {
        return std::nullopt;
    }
    const auto seat = decode_seat_reply(*reply, token);
    if (!seat) {
        problem =
            seat.refused ? seat.error : "the referee's answer was not understood: " + seat.error;
        return std::nullopt;
    }
    if (seat.value->game != game) {
        problem = "the referee answered for another game";
        return std::nullopt;
    }
    return seat.value->seat;
}

}  // namespace

std::string server_url(const Options& options) {
    if (options.server) {
        return *options.server;
    }
    const char* named = std::getenv("QUILLANE_SERVER");
    return named != nullptr && *named != '\0' ? named : DEFAULT_SERVER;
}

std::optional<Session> start_session(const Options& options, std::ostream& out,
                                     std::string& problem) {
    Session session;
    const bool hosting = options.online == Options::Online::host;
    if (!hosting) {
        const auto code = parse_code(options.join_code);
        if (!code) {
            problem = "not an invite code: " + code.error;
            return std::nullopt;
        }
        session.code = *code.value;
    }
    const std::string folder = SeatStore::folder_for(server_url(options), problem);
    if (folder.empty()) {
        return std::nullopt;
    }
    const SeatStore store(folder);
    std::optional<KeptSeat> kept;
    try {
        if (hosting) {
            session.code = new_code();
        }
        session.game = game_id(session.code);
        kept = store.take(session.game, problem);
        if (!problem.empty()) {
            return std::nullopt;
        }
        if (kept && kept->code != session.code) {
            problem = "the seat file for this game in " + folder + " is for another code";
            return std::nullopt;
        }
        session.secret = kept ? kept->secret : new_secret();
    } catch (const std::runtime_error& e) {
        problem = e.what();
        return std::nullopt;
    }

    if (problem = plain_connection_problem(server_url(options), options.trust_network);
        !problem.empty()) {
        return std::nullopt;
    }
    session.connection = Connection::open(server_url(options), problem);
    if (!session.connection) {
        return std::nullopt;
    }
    // The secret is kept before the referee hears it: a game killed in between still has its seat.
    const bool new_file = !kept;
    const std::string seat_asked =
        hosting ? std::string(seat_name(options.host_plays_black.value_or(true) ? Seat::black
                                                                                : Seat::white))
                : "";
    if (new_file &&
        !store.save(session.game, {session.code, seat_asked, session.secret}, problem)) {
        return std::nullopt;
    }
    std::optional<Seat> seat;
    std::string token;
    if (hosting) {
        const CreateRequest create{
            session.code, options.host_plays_black.value_or(true) ? Seat::black : Seat::white,
            session.secret};
        const auto reply = session.connection->request(
            std::string(CREATE_SUBJECT), [&](const std::string& t) { return encode(create, t); },
            token, problem);
        seat = seat_from(reply, token, session.game, problem);
    } else {
        const JoinRequest join{session.code, session.secret};
        const auto reply = session.connection->request(
            std::string(JOIN_SUBJECT), [&](const std::string& t) { return encode(join, t); }, token,
            problem);
        seat = seat_from(reply, token, session.game, problem);
    }
    if (!seat) {
        // A seat kept here for a game the server no longer has: removed there for being left
        // unplayed. The seat is of no more use.
        if (!new_file && problem == "no such game") {
            problem = "the server no longer has the game " + display_code(session.code) +
                      ": games nobody plays for a long while are removed (its seat is forgotten "
                      "here too)";
        }
        if (new_file || problem.rfind("the server no longer has", 0) == 0) {
            store.forget(session.game);
        }
        return std::nullopt;
    }
    session.seat = *seat;
    if (std::string(seat_name(*seat)) != (kept ? kept->seat : seat_asked)) {
        std::string ignored;  // the seat is known to the referee; the file only remembers it
        store.save(session.game, {session.code, std::string(seat_name(*seat)), session.secret},
                   ignored);
    }
    if (hosting) {
        out << "invite " << display_code(session.code) << std::endl;
    }
    if (!session.connection->begin(session.game, session.seat, session.secret, *session.inbox,
                                   problem)) {
        return std::nullopt;
    }
    return session;
}

Outcome play_online(Session& session) {
    RemotePlayer remote(session.seat == Seat::black, display_code(session.code),
                        *session.connection, *session.inbox);
    session.inbox->set_wake([] { platform->wake(); });
    const Outcome outcome = play(&remote, std::chrono::steady_clock::now, {&remote});
    // Nothing may wake the platform once it is shut down.
    session.connection->close();
    session.inbox->set_wake(nullptr);
    return outcome;
}

int play_session(Session& session) {
    play_online(session);
    platform->shut_down();
    return 0;
}

}  // namespace quillane::online
