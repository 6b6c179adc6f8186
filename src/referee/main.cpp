// quillane-referee: judges online games' presses on a NATS server until told to stop.
#include <nats/nats.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "online/nats/connect.hpp"
#include "online/wire/server_defaults.hpp"
#include "referee/referee.hpp"
#include "referee/status_client.hpp"

namespace {

// Reads the environment first and the command line after it, then goes one of two ways: status()
// prints one report, or main runs a Referee until SIGINT or SIGTERM. Both ways start from the same
// Options, and days() and size() turn text into checked values, giving none for bad input. On the
// serving way the order matters: the signals are blocked before the NATS library opens, and the
// library closes only after the Referee is destroyed.
const char* const USAGE =
    "usage: quillane-referee [--server URL[,URL...]] [--password-file FILE] [--ca-file FILE]\n"
    "                        [--keep-days D] [--keep-finished-days D] [--store-size SIZE]\n"
    "                        [--replicas N]\n"
    "       quillane-referee --status [--format text|prometheus] [--server URL[,URL...]]\n"
    "                        [--password-file FILE] [--ca-file FILE]\n"
    "  --server URL          the NATS server, or a cluster's servers separated by commas\n"
    "                        (default $QUILLANE_SERVER, else " QUILLANE_DEFAULT_SERVER
    ")\n"
    "  --password-file FILE  the first line is the password of the user referee\n"
    "                        (default: $QUILLANE_REFEREE_PASSWORD)\n"
    "  --ca-file FILE        for a tls:// server, the certificate authorities to trust\n"
    "                        (default: the system's)\n"
    "  --keep-days D         remove an unfinished game nobody has pressed in for D days\n"
    "                        (default 30; a fraction of a day is allowed; 0: keep for ever)\n"
    "  --keep-finished-days D  the same for a finished game (default 365)\n"
    "  --store-size SIZE     the most the games' store holds, e.g. 500M or 4G (default 1G): past\n"
    "                        nine tenths of it new games are refused, games in progress go on\n"
    "  --replicas N          when creating the games' stream, the servers of a cluster that keep\n"
    "                        a copy of it (1 to 5; 3 for a three-server cluster; default 1)\n"
    "  --status              ask every referee on the server for its counts and print them, as\n"
    "                        the user status; status 0 when every game has a referee and room,\n"
    "                        1 when not or when none answers. Its password: --password-file,\n"
    "                        else $QUILLANE_STATUS_PASSWORD, else " QUILLANE_STATUS_PASSWORD_FILE
    "\n"
    "  --format F            text (the default) or prometheus (Prometheus's text format)\n";

// Gives back 1 so that a caller can print its reason and leave with one return; an unknown or
// incomplete option leaves with 2 instead.
int fail(const std::string& reason) {
    std::fprintf(stderr, "quillane-referee: %s\n", reason.c_str());
    return 1;
}

// Days as the command line gives them (a fraction allowed), or none when not a number of days
// from 0 to 100 years.
std::optional<std::chrono::seconds> days(const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(value.c_str(), &end);
    // An empty string also leaves end at the terminator, so it needs its own test. !(d >= 0)
    // refuses NaN as well as negative numbers, which d < 0 would let through.
    if (value.empty() || *end != '\0' || errno != 0 || !(d >= 0) || d > 36500) {
        return std::nullopt;
    }
    // 0.5 gives 43200 seconds. The longest, 36500 days, is 3153600000 seconds, more than 32 bits
    // signed can hold, hence the 64-bit step.
    return std::chrono::seconds(static_cast<std::int64_t>(std::llround(d * 86400)));
}

// "500M", "4G", "1048576": bytes, from 1 MiB to 1 TiB.
std::optional<std::uint64_t> size(const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the number round to a large positive one, so the
    // sign is looked for here. When end has not moved, there were no digits.
    if (value.empty() || value[0] == '-' || errno != 0 || end == value.c_str()) {
        return std::nullopt;
    }
    const std::string unit = end;
    // Whatever follows the digits must be exactly one of these capitals: "500MB" and "4g" both end
    // at -1 and are refused.
    const int shift = unit.empty()  ? 0
                      : unit == "K" ? 10
                      : unit == "M" ? 20
                      : unit == "G" ? 30
                      : unit == "T" ? 40
                                    : -1;
    // Compared before shifting, so that the shift below cannot overflow: for G the limit is 2^40
    // >> 30 = 1024, so 1024G passes and 1025G does not.
    if (shift < 0 || n > (std::uint64_t{1} << 40) >> shift) {
        return std::nullopt;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) << shift;
    // The lower bound can only be judged in bytes: 500K is 512000 and refused, 1024K is 1048576
    // and accepted.
    if (bytes < (std::uint64_t{1} << 20) || bytes > (std::uint64_t{1} << 40)) {
        return std::nullopt;
    }
    return bytes;
}

// quillane-referee --status: asks, prints, and says by its status whether all is well.
int status(const quillane::referee::Options& options, const std::string& password_file,
           const std::string& format, const std::string& serving_option) {
    // Holds the last serving option given, so that the message can name it.
    if (!serving_option.empty()) {
        return fail(serving_option + " does not go with --status");
    }
    quillane::referee::StatusQuery query;
    query.url = options.url;
    query.ca_file = options.ca_file;
    const char* from_environment = std::getenv("QUILLANE_STATUS_PASSWORD");
    // A file named on the command line wins over the variable, and the variable over the default
    // file. A variable that is set but empty counts as not set.
    if (password_file.empty() && from_environment && *from_environment) {
        query.password = from_environment;
    } else {
        const std::string file =
            password_file.empty() ? QUILLANE_STATUS_PASSWORD_FILE : password_file;
        const auto password = quillane::nats::password_from_file(file);
        if (!password) {
            return fail("cannot read the status password from " + file +
                        " (run as its owner, or give --password-file)");
        }
        query.password = *password;
    }
    // Opened and closed round the one question, so every return below leaves the library closed.
    nats_Open(0);
    const auto asked = quillane::referee::ask_status(query);
    nats_Close();
    if (const auto* error = std::get_if<std::string>(&asked)) {
        return fail(*error);
    }
    const auto& answers = std::get<std::vector<quillane::referee::RefereeStatus>>(asked);
    std::cout << (format == "prometheus" ? quillane::referee::status_prometheus(answers)
                                         : quillane::referee::status_text(answers))
              << std::flush;
    // Looked at after the flush, so that output lost to a full disk ends in a failure and not in
    // status 0.
    if (!std::cout) {
        return fail("cannot write the status");
    }
    return quillane::referee::summarize(answers).ok ? 0 : 1;
}

}  // namespace

// An option given twice keeps its last value. Checks on combinations wait until every argument is
// read, so the order on the command line does not matter.
int main(int argc, char** argv) {
    quillane::referee::Options options;
    if (const char* server = std::getenv("QUILLANE_SERVER"); server && *server) {
        options.url = server;
    }
    std::string password_file;
    // Set by the variable or by the file, and only asked about when serving: status() finds its
    // own password and does not use options.password.
    bool have_password = false;
    bool status_mode = false;
    std::string format = "text";
    // Options that only serve games, refused with --status.
    std::string serving_option;
    if (const char* password = std::getenv("QUILLANE_REFEREE_PASSWORD"); password && *password) {
        options.password = password;
        have_password = true;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that lacks its value matches no branch below and falls through to the last
        // one, which prints the usage and returns 2.
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--status") {
            status_mode = true;
        } else if (arg == "--format" && has_value) {
            // ++i takes the value here, so the loop does not read it again as an option; this
            // holds for each option with a value.
            format = argv[++i];
            if (format != "text" && format != "prometheus") {
                return fail("--format takes text or prometheus");
            }
        } else if (arg == "--server" && has_value) {
            options.url = argv[++i];
        } else if (arg == "--password-file" && has_value) {
            password_file = argv[++i];
        } else if (arg == "--ca-file" && has_value) {
            options.ca_file = argv[++i];
        } else if ((arg == "--keep-days" || arg == "--keep-finished-days") && has_value) {
            serving_option = arg;
            const auto kept = days(argv[++i]);
            if (!kept) {
                return fail(std::string(arg) + " takes a number of days from 0 to 36500");
            }
            (arg == "--keep-days" ? options.keep.unfinished : options.keep.finished) = *kept;
        } else if (arg == "--store-size" && has_value) {
            serving_option = arg;
            const auto bytes = size(argv[++i]);
            if (!bytes) {
                return fail("--store-size takes a size from 1M to 1T, such as 500M or 4G");
            }
            options.store_bytes = *bytes;
        } else if (arg == "--replicas" && has_value) {
            serving_option = arg;
            const std::string_view value = argv[++i];
            // Exactly one character is accepted, so "03" and "10" are refused and the digit can be
            // converted by subtraction.
            if (value.size() != 1 || value[0] < '1' || value[0] > '5') {
                return fail("--replicas takes a number from 1 to 5");
            }
            options.replicas = value[0] - '0';
        } else {
            std::fprintf(stderr, "quillane-referee: unknown or incomplete option: %.60s\n%s",
                         argv[i], USAGE);
            return 2;
        }
    }
    // Leaves before the signals are blocked below, so an interrupt still ends a status request in
    // the usual way.
    if (status_mode) {
        return status(options, password_file, format, serving_option);
    }
    // Only the value is compared, so "--format text" passes without --status.
    if (format != "text") {
        return fail("--format goes with --status");
    }
    // Read after the whole command line, the file replaces a password from the environment.
    if (!password_file.empty()) {
        const auto password = quillane::nats::password_from_file(password_file);
        if (!password) {
            return fail("cannot read a password from " + password_file);
        }
        options.password = *password;
        have_password = true;
    }
    if (!have_password) {
        return fail("no password: set QUILLANE_REFEREE_PASSWORD or give --password-file");
    }

    // The client library's threads inherit this mask, so the signals reach only the wait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before nats_Open and the Referee: a thread started earlier would keep the signals
    // unblocked, and their default action would end the process without the stop below.
    // sigtimedwait also needs them blocked.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the other end has closed then returns an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);

    // Threads waiting for the client library's locks sleep at once rather than spin: the referee
    // shares its processors with the server.
    nats_Open(0);
    int status = 0;
    {
        // The inner block ends the Referee's life before nats_Close.
        quillane::referee::Referee referee(options);
        if (const std::string error = referee.start(); !error.empty()) {
            status = fail(error);
        } else {
            std::fprintf(stderr, "quillane-referee: serving at %s\n", options.url.c_str());
            const timespec every{10, 0};
            for (;;) {
                // Gives the signal's number, or -1 when ten seconds pass or the wait is
                // interrupted; -1 just goes round again.
                const int sig = sigtimedwait(&stop_signals, nullptr, &every);
                // Comes before the signal is looked at, so the counts since the last report are
                // also printed when stopping.
                if (const std::string counts = referee.counts_since(); !counts.empty()) {
                    std::fprintf(stderr, "quillane-referee: since the last report: %s\n",
                                 counts.c_str());
                }
                if (sig == SIGINT || sig == SIGTERM) {
                    std::fprintf(stderr, "quillane-referee: stopping\n");
                    break;
                }
            }
        }
    }
    nats_Close();
    return status;
}
