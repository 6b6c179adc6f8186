// An X display that turns the first connections away, as a busy server now and then does, and
// passes every later one through to a real server.
// Usage: flaky_display REAL DROPS: serves on a free display number, which it prints once it
// listens, relays its connections to display :REAL after closing the first DROPS at once, and
// writes "dropped N" on standard error each time it closes one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The abstract socket an X server on display `number` listens on, which Xlib tries first.
sockaddr_un x_address(int number, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, path.data(), path.size());  // sun_path[0] = 0: abstract
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return address;
}

// Copies bytes one way until either side closes, then shuts both down so the other copy ends too.
void pump(int from, int to) {
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(from, buffer, sizeof buffer)) > 0) {
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                shutdown(from, SHUT_RDWR);
                shutdown(to, SHUT_RDWR);
                return;
            }
            done += w;
        }
    }
    shutdown(from, SHUT_RDWR);
    shutdown(to, SHUT_RDWR);
}

// The lock file goes when the test ends this program.
char lock_path[64] = "";
void end(int) {
    unlink(lock_path);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: flaky_display REAL DROPS\n");
        return 2;
    }
    const int real = std::atoi(argv[1]);
    int drops = std::atoi(argv[2]);

    // A display number of our own: its lock file keeps X servers started meanwhile off it.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::signal(SIGTERM, end);
    std::signal(SIGINT, end);
    int number = 300;
    for (;; ++number) {
        if (number > 900) {
            std::fprintf(stderr, "flaky_display: no free display number\n");
            return 1;
        }
        std::snprintf(lock_path, sizeof lock_path, "/tmp/.X%d-lock", number);
        const int fd = open(lock_path, O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0) {
            continue;
        }
        const std::string pid = std::to_string(getpid());
        dprintf(fd, "%10s\n", pid.c_str());
        close(fd);
        socklen_t length = 0;
        const sockaddr_un address = x_address(number, length);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            break;
        }
        unlink(lock_path);
    }
    listen(listener, 16);
    std::printf("%d\n", number);
    std::fflush(stdout);

    for (int dropped = 0;;) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            break;
        }
        if (drops > 0) {
            --drops;
            close(client);
            std::fprintf(stderr, "dropped %d\n", ++dropped);
            continue;
        }
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = x_address(real, length);
        if (connect(server, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            close(client);
            close(server);
            continue;
        }
        std::thread([client, server] {
            std::thread back(pump, server, client);
            pump(client, server);
            back.join();
            close(client);
            close(server);
        }).detach();
    }
    unlink(lock_path);
    return 0;
}
