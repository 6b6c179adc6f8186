// quillane-loadgen: load for the measuring scripts (tools/measure-scale, tools/measure-referee)
// through a NATS server, or a cluster, and its referees, on loopback only: many games at once at
// set press rates; presses one at a time; or bare appends, the server's limit. It starts its own
// servers and referees with the net tests' harness when asked (--local, --local-cluster), and
// accounts for the processor time and memory of what it watches.
#include <nats/nats.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bare.hpp"
#include "local_server.hpp"
#include "measure.hpp"
#include "one_at_a_time.hpp"
#include "online/nats/connect.hpp"
#include "online/wire/wire.hpp"
#include "paced.hpp"

namespace {

using namespace quillane;
using namespace quillane::loadgen;

const char* const USAGE =
    "usage: quillane-loadgen SERVER [--games N] [--rates R[,R...]] [--seconds S]\n"
    "                        [--level random|easy|medium|hard] [--watch NAME=PID]...\n"
    "       quillane-loadgen SERVER --one-at-a-time [--games N] [--presses P]\n"
    "                        [--watch NAME=PID]...\n"
    "       quillane-loadgen SERVER --bare [--password-file FILE] [--seconds S]\n"
    "  SERVER is one of:\n"
    "  --server URL[,URL...]    a server or a cluster already running, on loopback\n"
    "  --local REFEREES         a server and that many referees started for the run on free\n"
    "                           loopback ports (tests/online/local-server), watched, and stopped\n"
    "  --local-cluster REFEREES the same with three servers in a cluster\n"
    "  --games N      games played at once (default 1000, one at a time 50; each finished game is\n"
    "                 replaced)\n"
    "  --rates R,...  presses a second to offer, one step each (default 5000)\n"
    "  --seconds S    each step's length (default 10)\n"
    "  --level L      how the players choose their turns (default random: any legal move)\n"
    "  --one-at-a-time  presses proposed one after another, each waited for (default 5000 of\n"
    "                 them): the referee's reply time and the live message's\n"
    "  --bare         JetStream appends only, with the referee's password (--password-file, or\n"
    "                 the local referees'; they are stopped first): the server's limit\n"
    "  --watch N=PID  a server or referee process to account CPU and memory for (repeatable)\n"
    "Talks to loopback servers only.\n";

// Returns the exit status, so that a caller can print the reason and leave in one statement. An
// unknown option exits with 2 instead.
int fail(const std::string& reason) {
    std::fprintf(stderr, "quillane-loadgen: %s\n", reason.c_str());
    return 1;
}

void on_signal(int) {
    // Setting an atomic flag is all the handler does, since little else may be done inside a
    // signal handler; the loops poll it and end in their own time.
    interrupted = true;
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

// The count a referee's report line gives just before `words` ("3 busy, try again"), or 0.
std::uint64_t count_before(const std::string& line, const std::string& words) {
    const auto at = line.find(words);
    // At least one digit and a blank must fit before the words, so a match at position 0 or 1 has
    // no count.
    if (at == std::string::npos || at < 2 || line[at - 1] != ' ') {
        return 0;
    }
    // Walks back from the blank over the digits. In "3 busy, try again" the words are at 2, the
    // blank at 1, and start ends at 0, where strtoull reads 3 and stops at the blank. With no
    // digit there, start stays on the blank and the parse gives 0.
    auto start = at - 1;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') {
        --start;
    }
    return std::strtoull(line.c_str() + start, nullptr, 10);
}

// What the referees said of their work over the whole run (they report when they stop): appends
// lost to another referee and requests refused as busy.
void referees_said(const online::harness::LocalServer& local) {
    // This has to come before the logs are read, or they would lack the closing reports.
    local.run("stop");
    std::uint64_t lost = 0;
    std::uint64_t busy = 0;
    for (int k = 1; k <= local.referees(); ++k) {
        std::istringstream said(local.log("referee-" + std::to_string(k) + ".log"));
        for (std::string line; std::getline(said, line);) {
            lost += count_before(line, "appends to another referee");
            // The busy words count only in a line that also says "refused", so the same words in
            // another kind of line add nothing.
            if (line.find("refused") != std::string::npos) {
                busy += count_before(line, "busy, try again");
            }
        }
    }
    std::printf("referees: %llu appends lost to another referee, %llu requests refused busy\n",
                static_cast<unsigned long long>(lost), static_cast<unsigned long long>(busy));
}

void report_step(const PacedStep& step, int games, std::vector<Watched>& watched) {
    // A copy, because percentile() reorders the values it is given and the step is const.
    auto ms = step.ms;
    std::printf(
        "games %d  offered %.0f/s  presses %ld  %.0f/s  p50 %.2f ms  p99 %.2f ms  max %.2f ms  "
        "finished %ld  resent %ld  refused %ld\n",
        games, step.rate, step.presses, static_cast<double>(step.presses) / step.seconds,
        percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), step.finished, step.resent,
        step.refused);
    for (const auto& w : watched) {
        const Usage now = usage_of(w.pid);
        // Processor seconds over the step's length: 15 s used in a 10 s step is 1.5 cores. Over
        // 50,000 presses the same 15 s comes to 300 µs a press. A step with no presses shows 0 a
        // press rather than dividing by zero.
        const double cores = (now.cpu_seconds - w.start.cpu_seconds) / step.seconds;
        // The kernel's share apart: thread wake-ups and system calls, which the process's own
        // instructions do not show.
        const double per_press = step.presses ? 1e6 / static_cast<double>(step.presses) : 0.0;
        std::printf(
            "  %-10s cpu %.2f cores (%.2f per 1000 games, %.1f µs a press, %.1f of it in the "
            "kernel)  rss %.1f MiB (%.1f per 1000 games)\n",
            w.name.c_str(), cores, cores * 1000.0 / games,
            (now.cpu_seconds - w.start.cpu_seconds) * per_press,
            (now.system_seconds - w.start.system_seconds) * per_press, now.rss_mib,
            now.rss_mib * 1000.0 / games);
    }
    // Output to a pipe or a file is buffered in blocks; flushing shows each step's figures as soon
    // as it ends.
    std::fflush(stdout);
}

int paced(const std::string& url, int games, const std::vector<double>& rates, double seconds,
          std::optional<engine::Level> level, std::vector<Watched>& watched) {
    // One load serves all the rates, so the games opened here carry on from step to step. The
    // order is open, wait until ready, then run.
    PacedLoad load(url, games, level);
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
        // Baselines are taken afresh for each step, so neither the warm-up nor an earlier rate is
        // charged to this one.
        for (auto& w : watched) {
            w.start = usage_of(w.pid);
        }
        std::fprintf(stderr, "quillane-loadgen: %.0f presses/s offered for %.0f s\n", rate,
                     seconds);
        report_step(load.run(rate, seconds), games, watched);
        // Checked after the report, so an interrupted step still prints what it measured and only
        // the remaining rates are skipped.
        if (interrupted) {
            break;
        }
    }
    return 0;
}

int one_by_one(const std::string& url, int games, long presses, std::vector<Watched>& watched) {
    // The baseline precedes the whole call, so whatever one_at_a_time does before its first press
    // is in the processor figures too.
    for (auto& w : watched) {
        w.start = usage_of(w.pid);
    }
    std::string problem;
    OneAtATime run = one_at_a_time(url, games, presses, problem);
    if (!problem.empty()) {
        return fail(problem);
    }
    std::printf("presses %ld (refused %ld), games %d at once, %ld finished\n", run.presses,
                run.refused, games, run.finished);
    std::printf("reply    p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", percentile(run.reply_ms, 0.5),
                percentile(run.reply_ms, 0.99), percentile(run.reply_ms, 1.0));
    // percentile() gives 0 for an empty list; printing the number heard tells that apart from a
    // truly small time.
    const std::size_t heard = run.live_ms.size();
    std::printf("live     p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu heard)\n",
                percentile(run.live_ms, 0.5), percentile(run.live_ms, 0.99),
                percentile(run.live_ms, 1.0), heard);
    std::string cpu = "cpu per press:";
    std::string rss = "memory (RSS) before → after:";
    // Both lines are built in one pass, so a process's processor time and memory come from the
    // same reading.
    for (std::size_t i = 0; i < watched.size(); ++i) {
        const Usage now = usage_of(watched[i].pid);
        // snprintf cuts the text to this size, so a very long --watch name loses the end of its
        // entry instead of overrunning the buffer.
        char part[160];
        // Taking at least one press keeps the division defined when none was made.
        const double per_press = 1e6 / static_cast<double>(std::max(run.presses, 1L));
        std::snprintf(part, sizeof part, "%s %s %.1f µs (%.1f in the kernel)", i ? "," : "",
                      watched[i].name.c_str(),
                      (now.cpu_seconds - watched[i].start.cpu_seconds) * per_press,
                      (now.system_seconds - watched[i].start.system_seconds) * per_press);
        cpu += part;
        std::snprintf(part, sizeof part, "%s %s %.0f → %.0f KiB", i ? "," : "",
                      watched[i].name.c_str(), watched[i].start.rss_mib * 1024, now.rss_mib * 1024);
        rss += part;
    }
    std::printf("%s\n%s\n", cpu.c_str(), rss.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server;
    // -1 means that no local servers were asked for. 0 is a real choice, servers without referees,
    // so it cannot serve as the mark.
    int local_referees = -1;
    bool local_cluster = false;
    // Left unset until the options are all read, because the default depends on the mode.
    std::optional<int> games;
    std::vector<double> rates = {5000};
    double seconds = 10;
    long presses = 5000;
    bool bare_mode = false;
    bool serial = false;
    std::string password_file;
    std::optional<engine::Level> level;
    // Its own cost too: it shares the machine with what it measures.
    std::vector<Watched> watched = {{"loadgen", getpid(), {}}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches none of the branches below and ends
        // in the final else, reported as incomplete.
        const bool has = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--server" && has) {
            server = argv[++i];
        } else if ((arg == "--local" || arg == "--local-cluster") && has) {
            local_cluster = arg == "--local-cluster";
            local_referees = std::atoi(argv[++i]);
            if (local_referees < 0 || local_referees > 16) {
                return fail(arg + " takes a number of referees from 0 to 16");
            }
        } else if (arg == "--games" && has) {
            games = std::atoi(argv[++i]);
        } else if (arg == "--rates" && has) {
            // Drops the default so that only the rates named are run. The splitter for server
            // lists serves here too: "2000,5000" makes two steps. Text that is no number becomes
            // 0, which the range check further down refuses.
            rates.clear();
            for (const auto& r : online::server_list(argv[++i])) {
                rates.push_back(std::atof(r.c_str()));
            }
        } else if (arg == "--seconds" && has) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--presses" && has) {
            presses = std::atol(argv[++i]);
        } else if (arg == "--one-at-a-time") {
            serial = true;
        } else if (arg == "--bare") {
            bare_mode = true;
        } else if (arg == "--password-file" && has) {
            password_file = argv[++i];
        } else if (arg == "--level" && has) {
            const std::string name = argv[++i];
            // "random" is no engine level: it leaves the option unset, and the unset value is what
            // the paced load receives.
            if (name != "random") {
                level = engine::parse_level(name);
                if (!level) {
                    return fail("--level takes random, easy, medium or hard");
                }
            }
        } else if (arg == "--watch" && has) {
            const std::string w = argv[++i];
            // "referee=4321" gives the name "referee" and process 4321. A missing '=' is turned
            // into process 0, so it meets the same refusal as a number that is not positive.
            const auto eq = w.find('=');
            const int pid = eq == std::string::npos ? 0 : std::atoi(w.c_str() + eq + 1);
            if (pid <= 0) {
                return fail("--watch takes NAME=PID");
            }
            watched.push_back({w.substr(0, eq), pid, usage_of(pid)});
        } else {
            // No branch has moved i, so argv[i] is still the option itself; at most 60 characters
            // of it are printed.
            std::fprintf(stderr, "quillane-loadgen: unknown or incomplete option: %.60s\n%s",
                         argv[i], USAGE);
            return 2;
        }
    }
    const bool local = local_referees >= 0;
    // Equal values mean both or neither were given: with --local and --server it is true == true,
    // with neither false == false. Exactly one of them passes.
    if (local == !server.empty()) {
        return fail("give one of --server, --local and --local-cluster");
    }
    if (bare_mode && serial) {
        return fail("--bare and --one-at-a-time are two loads: one at a time");
    }
    if (bare_mode && local && local_referees == 0) {
        return fail("--bare needs a referee to make the games' stream: --local 1");
    }
    const int game_count = games.value_or(serial ? 50 : 1000);
    // One check after parsing covers the defaults and the given values alike, and catches the
    // zeros that atoi, atol and atof return for text without a number.
    if (game_count < 1 || game_count > 100000 || seconds <= 0 || seconds > 3600 || presses < 1 ||
        presses > 10000000 || rates.empty() ||
        std::any_of(rates.begin(), rates.end(), [](double r) { return r <= 0 || r > 1e6; })) {
        return fail(
            "--games 1 to 100000, --seconds up to 3600, --presses 1 to 10000000, rates "
            "above 0");
    }
    // Only addresses given by the user need this check; the local servers' addresses come from the
    // harness.
    if (!local && !loopback_only(online::server_list(server))) {
        return fail("only servers on loopback (127.0.0.1, localhost, [::1]) are loaded");
    }
    std::string password;
    // A local bare run takes its password from the harness instead, once the servers are up.
    if (bare_mode && !local) {
        const auto read = quillane::nats::password_from_file(password_file);
        if (!read) {
            return fail("--bare needs --password-file with the referee's password");
        }
        password = *read;
    }
    // Installed before any server is started. An interrupt then ends the load's loops and main
    // still goes on to its closing steps, rather than the process dying on the spot.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    // A write to a connection the other side has closed then returns an error instead of killing
    // the tool.
    signal(SIGPIPE, SIG_IGN);

    // The referee built beside this tool, unless one is named.
    setenv("QUILLANE_REFEREE", QUILLANE_REFEREE_BUILT, 0);
    // Stays empty with --server, which is how the end of main knows there are no local logs to
    // read. It lives until main returns, so the servers can still be asked about after the load.
    std::unique_ptr<online::harness::LocalServer> started;
    if (local) {
        try {
            started = std::make_unique<online::harness::LocalServer>(local_referees, local_cluster);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        server = started->url();
        if (bare_mode) {
            // The referees made the stream; they leave before the appends, which go to one server.
            for (int k = 1; k <= local_referees; ++k) {
                started->run("kill-referee " + std::to_string(k));
            }
            server = started->first_url();
            password = started->password();
        } else {
            // Only the paced and one-at-a-time loads report on watched processes, so a bare run
            // does not add them.
            for (const auto& [name, pid] : started->processes()) {
                watched.push_back({name, pid, usage_of(pid)});
            }
        }
    }

    // As the referee: no spinning for the client library's locks on a machine it shares.
    nats_Open(0);
    // Both library calls come before the loads make their connections. The two threads here are
    // the ones that connections with shared delivery use, however many subscriptions they hold.
    nats_SetMessageDeliveryPoolSize(2);
    int status = 0;
    if (bare_mode) {
        if (const std::string error = bare(server, password, seconds); !error.empty()) {
            status = fail(error);
        }
    } else if (serial) {
        status = one_by_one(server, game_count, presses, watched);
    } else {
        status = paced(server, game_count, rates, seconds, level, watched);
    }
    // This runs whatever the load's status, so a failed load still gets its referees' counts. A
    // bare run is left out because its referees were stopped before the appends. The store is
    // measured first, since referees_said runs the harness's stop.
    if (started && !bare_mode) {
        std::printf("store: %llu KiB after the run\n",
                    static_cast<unsigned long long>(started->store_kib()));
        referees_said(*started);
    }
    nats_Close();
    return status;
}
