// The seat files: one small JSON file a game, readable and writable by its user alone.
#include "online/seat_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "online/wire/wire.hpp"

namespace quillane::online {
namespace {

// A seat file holds a code, a seat and a secret: anything larger is not one.
constexpr off_t LARGEST_FILE = 4096;

bool canonical_code(const std::string& code) {
    const auto parsed = parse_code(code);
    return parsed && *parsed.value == code;
}

std::string absolute_or_empty(const char* value) {
    return value != nullptr && value[0] == '/' ? value : "";
}

// The seats of games this process holds, by the file of the game's first seat: which seat (0 or
// 1) and the open lock file that holds it. Closed only by let_go, or by the process ending, which
// is what lets a crashed game's seat be taken back.
struct Held {
    int seat = 0;
    int fd = -1;
    std::string lock_path;
};
struct HeldSeats {
    std::map<std::string, Held> seats;
    // A process that ends normally without having kept a seat (a refused join) leaves no lock
    // file behind either; a crashed one leaves an empty file, which does no harm.
    ~HeldSeats() {
        for (const auto& [first, seat] : seats) {
            const std::string seat_path = seat.lock_path.substr(0, seat.lock_path.size() - 5);
            struct stat facts {};
            if (lstat(seat_path.c_str(), &facts) != 0) {
                unlink(seat.lock_path.c_str());
            }
        }
    }
};
std::map<std::string, Held>& held() {
    static HeldSeats held_seats;
    return held_seats.seats;
}
std::mutex held_mutex;

// The game's seat files on this computer: the first as it always was, the second beside it.
std::string seat_file(const std::string& first, int seat) {
    return seat == 0 ? first : first + ".2";
}

// The lock beside a seat file: held by the process playing that seat. A file of its own, never
// replaced, where the seat file is replaced whole on every save.
int lock_seat(const std::string& seat_path) {
    const std::string path = seat_path + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string SeatStore::path_of(const std::string& game_id) const {
    const std::string first = folder_ + "/" + game_id;
    const std::lock_guard<std::mutex> lock(held_mutex);
    const auto it = held().find(first);
    return seat_file(first, it == held().end() ? 0 : it->second.seat);
}

std::optional<KeptSeat> SeatStore::take(const std::string& game_id, std::string& problem) const {
    if (!is_game_id(game_id)) {
        problem = "not a game id: " + game_id;
        return std::nullopt;
    }
    const std::string first = folder_ + "/" + game_id;
    bool holding = false;
    {
        const std::lock_guard<std::mutex> lock(held_mutex);
        holding = held().count(first) != 0;
    }
    if (holding) {
        return load(game_id, problem);
    }
    if (!make_folder(problem)) {
        return std::nullopt;
    }
    // A free seat with a file kept is taken before a free seat without one. Only the seat taken
    // gets a lock file made for it.
    std::optional<Held> fresh;
    for (const bool kept_only : {true, false}) {
        for (int seat = 0; seat < 2 && !fresh; ++seat) {
            const std::string path = seat_file(first, seat);
            struct stat facts {};
            if ((lstat(path.c_str(), &facts) == 0) != kept_only) {
                continue;
            }
            if (const int fd = lock_seat(path); fd >= 0) {
                fresh = Held{seat, fd, path + ".lock"};
            }
        }
    }
    {
        const std::lock_guard<std::mutex> lock(held_mutex);
        if (fresh) {
            held()[first] = *fresh;
        }
        holding = held().count(first) != 0;
    }
    if (!holding) {
        problem = "both seats of this game are being played on this computer already";
        return std::nullopt;
    }
    return load(game_id, problem);
}

void SeatStore::let_go(const std::string& game_id) const {
    const std::lock_guard<std::mutex> lock(held_mutex);
    const auto it = held().find(folder_ + "/" + game_id);
    if (it != held().end()) {
        close(it->second.fd);
        held().erase(it);
    }
}

std::string SeatStore::folder_for(const std::string&, std::string& problem) {
    return default_folder(problem);
}

std::string SeatStore::default_folder(std::string& problem) {
    // XDG: a relative XDG_STATE_HOME is invalid and ignored.
    std::string base = absolute_or_empty(std::getenv("XDG_STATE_HOME"));
    if (base.empty()) {
        const std::string home = absolute_or_empty(std::getenv("HOME"));
        if (home.empty()) {
            problem =
                "no folder to keep the seat in: neither XDG_STATE_HOME nor HOME is an "
                "absolute path";
            return "";
        }
        base = home + "/.local/state";
    }
    return base + "/quillane";
}

bool SeatStore::make_folder(std::string& problem) const {
    // Each missing folder on the way is made for this user alone, as the state folder should be.
    for (std::size_t slash = folder_.find('/', 1);; slash = folder_.find('/', slash + 1)) {
        const std::string part = folder_.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat facts {};
    if (lstat(folder_.c_str(), &facts) != 0) {
        problem = "cannot use the folder " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(facts.st_mode)) {
        problem = folder_ + " is not a folder";
        return false;
    }
    if (facts.st_uid != getuid()) {
        problem = "the folder " + folder_ + " belongs to another user";
        return false;
    }
    // Ours but open to others (made by hand, say): close it rather than keep secrets in it.
    if ((facts.st_mode & 077) != 0 && chmod(folder_.c_str(), 0700) != 0) {
        problem = "cannot close the folder " + folder_ + " to other users: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<KeptSeat> SeatStore::load(const std::string& game_id, std::string& problem) const {
    if (!is_game_id(game_id)) {
        problem = "not a game id: " + game_id;
        return std::nullopt;
    }
    const std::string path = path_of(game_id);
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        problem = "cannot read the seat file " + path + ": " +
                  (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        return std::nullopt;
    }
    const auto refuse = [&](const std::string& why) {
        close(fd);
        problem = "the seat file " + path + " " + why + "; remove it to join afresh";
        return std::nullopt;
    };
    struct stat facts {};
    if (fstat(fd, &facts) != 0) {
        return refuse(std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(facts.st_mode)) {
        return refuse("is not a plain file");
    }
    if (facts.st_uid != getuid()) {
        return refuse("belongs to another user");
    }
    if ((facts.st_mode & 077) != 0) {
        return refuse("is open to other users");
    }
    if (facts.st_size > LARGEST_FILE) {
        return refuse("is too large to be a seat");
    }
    std::string text(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return refuse("cannot be read whole");
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    const auto text_of = [&](const char* key) -> std::string {
        if (!json.is_object() || !json.contains(key) || !json[key].is_string()) {
            return "";
        }
        return json[key].get<std::string>();
    };
    KeptSeat seat{text_of("code"), text_of("seat"), text_of("secret")};
    if (json.is_discarded() || !json.is_object() || json.value("v", 0) != 1 ||
        !canonical_code(seat.code) || !is_secret(seat.secret) ||
        (seat.seat != "" && seat.seat != "black" && seat.seat != "white")) {
        problem = "the seat file " + path + " is not a seat of this game; remove it to join afresh";
        return std::nullopt;
    }
    return seat;
}

bool SeatStore::save(const std::string& game_id, const KeptSeat& seat, std::string& problem) const {
    if (!is_game_id(game_id)) {
        problem = "not a game id: " + game_id;
        return false;
    }
    if (!make_folder(problem)) {
        return false;
    }
    const std::string path = path_of(game_id);
    std::string scratch = path + ".XXXXXX";
    // mkstemp makes the file for this user alone.
    const int fd = mkstemp(scratch.data());
    if (fd < 0) {
        problem = "cannot write the seat file in " + folder_ + ": " + std::strerror(errno);
        return false;
    }
    const std::string text =
        nlohmann::json{{"v", 1}, {"code", seat.code}, {"seat", seat.seat}, {"secret", seat.secret}}
            .dump() +
        "\n";
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && fsync(fd) == 0;
    const int writing = errno;
    close(fd);
    // rename replaces whatever was at the path, a link included, without following it.
    if (!written || rename(scratch.c_str(), path.c_str()) != 0) {
        problem =
            "cannot write the seat file " + path + ": " + std::strerror(written ? errno : writing);
        unlink(scratch.c_str());
        return false;
    }
    return true;
}

void SeatStore::forget(const std::string& game_id) const {
    if (!is_game_id(game_id)) {
        return;
    }
    const std::string path = path_of(game_id);
    unlink(path.c_str());
    // The seat's lock goes with it, if it is this process's to take away: a lock another game
    // holds stays where that game finds it.
    bool holding = false;
    {
        const std::lock_guard<std::mutex> lock(held_mutex);
        holding = held().count(folder_ + "/" + game_id) != 0;
    }
    if (holding) {
        unlink((path + ".lock").c_str());
        let_go(game_id);
    }
}

}  // namespace quillane::online
