// The server test harness in C++, for the net tests and the load tool alike: the project's
// nats-server (or a cluster of three) and its referees on free loopback ports in a folder of their
// own, through tests/online/local-server (QUILLANE_LOCAL_SERVER names it), started when made and
// stopped and removed when gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillane::online::harness {

inline std::string read_all(FILE* pipe) {
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
    }
    return out;
}

class LocalServer {
public:
    // Three servers in a cluster, and the referees given all three, when `cluster`; each referee
    // started with `referee_args` besides the server and the password. Throws with the harness's
    // words when they do not start.
    explicit LocalServer(int referees, bool cluster = false, const std::string& referee_args = "")
        : referees_(referees), cluster_(cluster) {
        char tmpl[] = "/tmp/quillane-online-XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = made;
        FILE* pipe =
            popen(("QUILLANE_REFEREE_ARGS='" + referee_args + "' " +
                   command(cluster ? "start-cluster" : "start") + " " + std::to_string(referees))
                      .c_str(),
                  "r");
        url_ = pipe ? read_all(pipe) : std::string();
        const int status = pipe ? pclose(pipe) : -1;
        while (!url_.empty() && url_.back() == '\n') {
            url_.pop_back();
        }
        if (status != 0 || url_.rfind("nats://", 0) != 0) {
            run("stop");
            remove();
            throw std::runtime_error("the local server did not start: " + url_);
        }
    }
    ~LocalServer() {
        run("stop");
        remove();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Every server's URL, separated by commas; and the first server's alone.
    const std::string& url() const { return url_; }
    std::string first_url() const { return url_.substr(0, url_.find(',')); }
    const std::string& dir() const { return dir_; }
    // A command of the harness's on this folder ("stop", "kill-referee 1", …): whether it did.
    bool run(const std::string& what) const { return std::system(command(what).c_str()) == 0; }
    std::string log(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Lines of the server's log holding `text`.
    int count_in_log(const std::string& text) const {
        std::ifstream in(dir_ + "/server.log");
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    }
    // The referees' password.
    std::string password() const { return first_line(dir_ + "/password"); }
    std::string password_file() const { return dir_ + "/password"; }

    // The processes running, by name: the server ("server", or "server-1" to "server-3" in a
    // cluster), then the referees ("referee" when it is alone on a single server, else
    // "referee-1", …).
    std::vector<std::pair<std::string, pid_t>> processes() const {
        std::vector<std::pair<std::string, pid_t>> out;
        const auto add = [&](const std::string& name, const std::string& file) {
            const std::string pid = first_line(dir_ + "/" + file);
            if (!pid.empty()) {
                out.emplace_back(name, static_cast<pid_t>(std::atol(pid.c_str())));
            }
        };
        if (cluster_) {
            for (int k = 1; k <= 3; ++k) {
                add("server-" + std::to_string(k), "node-" + std::to_string(k) + ".server.pid");
            }
        } else {
            add("server", "server.pid");
        }
        for (int k = 1; k <= referees_; ++k) {
            const bool alone = !cluster_ && referees_ == 1;
            add(alone ? "referee" : "referee-" + std::to_string(k),
                "referee-" + std::to_string(k) + ".pid");
        }
        return out;
    }
    int referees() const { return referees_; }
    // The games' store on disk, in KiB (as du counts it), over every server.
    std::uint64_t store_kib() const {
        std::string folders = "'" + dir_ + "/store'";
        if (cluster_) {
            folders.clear();
            for (int k = 1; k <= 3; ++k) {
                folders += " '" + dir_ + "/node-" + std::to_string(k) + "/store'";
            }
        }
        FILE* pipe = popen(("du -sk -c " + folders + " 2>/dev/null | tail -n 1").c_str(), "r");
        const std::string said = pipe ? read_all(pipe) : std::string();
        if (pipe) {
            pclose(pipe);
        }
        return std::strtoull(said.c_str(), nullptr, 10);
    }

private:
    static std::string first_line(const std::string& file) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::string command(const std::string& what) const {
        const auto space = what.find(' ');
        const std::string verb = what.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : what.substr(space);
        return std::string(QUILLANE_LOCAL_SERVER) + " " + verb + " '" + dir_ + "'" + rest;
    }
    void remove() const {
        std::error_code ignored;
        // QUILLANE_KEEP_SERVER_DIR=1 keeps the logs and the store to look at.
        if (!std::getenv("QUILLANE_KEEP_SERVER_DIR")) {
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    int referees_;
    bool cluster_;
    std::string dir_;
    std::string url_;
};

}  // namespace quillane::online::harness
