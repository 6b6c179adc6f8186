// Hosting, joining and coming back to an online game, then playing it through the remote player.
#include "online/session.hpp"

#include <stdexcept>

#include <iostream>

#include "game/loop.hpp"
#include "game/viewer.hpp"
#include "online/seat_store.hpp"
#include "online/watcher.hpp"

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

// A game that ended in a rematch goes on in the rematch's game, and that one in its own: the same
// secret holds a seat in each, the colours swapped each time. The last game of the chain and the
// seat there; none with the reason when the record cannot be read.
std::optional<std::pair<std::string, Seat>> follow_rematches(Connection& connection,
                                                             std::string game, Seat seat,
                                                             std::string& problem) {
    // Each rematch is a new game, held to its players' allowance: a chain is never long.
    for (int hop = 0; hop < 1000; ++hop) {
        std::string token;
        const auto reply = connection.request(
            history_subject(game),
            [](const std::string& t) { return encode(HistoryRequest{1}, t); }, token, problem);
        if (!reply) {
            return std::nullopt;
        }
        const auto page = decode_history_reply(*reply, token);
        if (!page) {
            problem = page.refused ? page.error
                                   : "the referee's answer was not understood: " + page.error;
            return std::nullopt;
        }
        if (page.value->next.empty()) {
            break;
        }
        if (page.value->next != rematch_id(game)) {
            problem = "the server names another game as the rematch";
            return std::nullopt;
        }
        game = page.value->next;
        seat = other(seat);
    }
    return std::pair{game, seat};
}

// Opens the connection to the session's server and hears the session's game.
bool connect_to(Session& session, std::string& problem) {
    session.connection = Connection::open(session.url, problem);
    return session.connection && session.connection->begin(session.game, session.seat,
                                                           session.secret, *session.inbox, problem);
}

// Moves the session to its game's rematch: the other seat there, a seat file of its own, and its
// record in a file of its own.
bool follow_rematch(Session& session, const std::string& next, std::string& problem) {
    session.game = next;
    session.seat = other(session.seat);
    session.round += 1;
    std::string ignored;  // the seat is known to the referee; the file only remembers it
    SeatStore(session.folder)
        .save(session.game, {session.code, std::string(seat_name(session.seat)), session.secret},
              ignored);
    session.inbox->take();  // what the last game's connection left
    if (session.record_path) {
        session.keeper = RecordKeeper::to_file(record_path_for(*session.record_path, session.round),
                                               online_header(session.game), problem);
        if (!session.keeper) {
            return false;
        }
    }
    return connect_to(session, problem);
}

}  // namespace

engine::Header online_header(const std::string& game) {
    engine::Header header;
    header.date = engine::date_now();
    header.black = "player online";
    header.white = "player online";
    header.game = game;
    return header;
}

std::string record_path_for(const std::string& path, int round) {
    if (round <= 1) {
        return path;
    }
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const bool has_extension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const std::string number = "-" + std::to_string(round);
    return has_extension ? path.substr(0, dot) + number + path.substr(dot) : path + number;
}

std::optional<Session> start_session(const Settings& settings, std::ostream& out,
                                     std::string& problem) {
    Session session;
    const bool hosting = settings.hosting;
    if (!hosting) {
        const auto code = parse_code(settings.join_code);
        if (!code) {
            problem = "not an invite code: " + code.error;
            return std::nullopt;
        }
        session.code = *code.value;
    }
    const std::string folder = SeatStore::folder_for(settings.server, problem);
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

    if (problem = plain_connection_problem(settings.server, settings.trust_network);
        !problem.empty()) {
        return std::nullopt;
    }
    session.url = settings.server;
    session.folder = folder;
    session.record_path = settings.record_path;
    session.connection = Connection::open(settings.server, problem);
    if (!session.connection) {
        return std::nullopt;
    }
    // The secret is kept before the referee hears it: a game killed in between still has its seat.
    const bool new_file = !kept;
    const std::string seat_asked =
        hosting ? std::string(seat_name(settings.host_plays_black.value_or(true) ? Seat::black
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
            session.code, settings.host_plays_black.value_or(true) ? Seat::black : Seat::white,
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
    // A returning player whose game ended in a rematch is taken to its seat there.
    if (!new_file) {
        const auto found = follow_rematches(*session.connection, session.game, *seat, problem);
        if (!found) {
            return std::nullopt;
        }
        if (found->first != session.game) {
            session.game = found->first;
            seat = found->second;
            kept.reset();  // the seat file below is the rematch's
        }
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
    if (settings.record_path) {
        session.keeper =
            RecordKeeper::to_file(*settings.record_path, online_header(session.game), problem);
        if (!session.keeper) {
            return std::nullopt;
        }
    }
    if (!session.connection->begin(session.game, session.seat, session.secret, *session.inbox,
                                   problem)) {
        return std::nullopt;
    }
    return session;
}

Outcome play_online(Session& session) {
    for (;;) {
        RemotePlayer remote(session.seat == Seat::black, display_code(session.code),
                            *session.connection, *session.inbox);
        remote.set_game(session.game);
        remote.set_record(session.keeper.get());
        session.inbox->set_wake([] { platform->wake(); });
        const Outcome outcome = play(&remote, std::chrono::steady_clock::now, {&remote});
        // Nothing may wake the platform once it is shut down.
        session.connection->close();
        session.inbox->set_wake(nullptr);
        if (outcome != Outcome::replaced) {
            return outcome;
        }
        std::string problem;
        if (!follow_rematch(session, remote.next_game(), problem)) {
            std::cerr << "quillane: cannot go on to the rematch: " << problem << std::endl;
            return Outcome::closed;
        }
        if (session.on_rematch) {
            session.on_rematch(session);
        }
    }
}

int play_session(Session& session) {
    play_online(session);
    platform->shut_down();
    return 0;
}

}  // namespace quillane::online

namespace quillane::online {

std::optional<Watch> start_watch(const Settings& settings, const std::string& text,
                                 std::string& problem) {
    Watch watch;
    if (const auto id = parse_watch_code(text)) {
        watch.game = *id.value;
    } else if (const auto code = parse_code(text)) {
        watch.game = game_id(*code.value);  // an invite code names the game too
    } else {
        problem = "not a watch code: " + id.error;
        return std::nullopt;
    }
    watch.watch = display_code(watch_code(watch.game));
    if (problem = plain_connection_problem(settings.server, settings.trust_network);
        !problem.empty()) {
        return std::nullopt;
    }
    watch.connection = Connection::open(settings.server, problem);
    if (!watch.connection) {
        return std::nullopt;
    }
    // The game must be there: its record's first page says so.
    std::string token;
    const auto reply = watch.connection->request(
        history_subject(watch.game),
        [](const std::string& t) { return encode(HistoryRequest{1}, t); }, token, problem);
    if (!reply) {
        return std::nullopt;
    }
    if (const auto page = decode_history_reply(*reply, token); !page) {
        problem =
            page.refused ? page.error : "the referee's answer was not understood: " + page.error;
        return std::nullopt;
    }
    if (settings.record_path) {
        watch.keeper =
            RecordKeeper::to_file(*settings.record_path, online_header(watch.game), problem);
        if (!watch.keeper) {
            return std::nullopt;
        }
    }
    if (!watch.connection->watch(watch.game, *watch.inbox, problem)) {
        return std::nullopt;
    }
    return watch;
}

Outcome watch_online(Watch& watch) {
    Watcher watcher(watch.game, watch.watch, *watch.connection, *watch.inbox, watch.follow);
    watch.inbox->set_wake([] { platform->wake(); });
    const Outcome outcome = view(watcher, watch.keeper.get(), engine_review());
    watch.connection->close();
    watch.inbox->set_wake(nullptr);
    return outcome;
}

}  // namespace quillane::online
