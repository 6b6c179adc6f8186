// The game's command line: parsing and the usage text.
#include "app/options.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/random.hpp"
#include "online/wire/server_defaults.hpp"

namespace quillane {
namespace {

// A refused value as a message shows it: an empty one by name rather than as nothing at all.
std::string shown(std::string_view value) {
    // Without this, `--level=` would end its message in "not " and nothing more.
    return value.empty() ? "an empty value" : std::string(value);
}

}  // namespace

// The text is put together on each call because the default server's address is spliced in. It
// serves both --help, on standard output, and a refusal, on standard error after the reason.
std::string usage() {
    return "usage: quillane [--computer black|white [--level easy|medium|hard] [--seed N]]\n"
           "                [--record FILE] [--how-to-play]\n"
           "       quillane --host [--as black|white] [--server URL [--trust-network]]\n"
           "                [--record FILE]\n"
           "       quillane --join CODE [--server URL [--trust-network]] [--record FILE]\n"
           "       quillane --watch CODE [--server URL [--trust-network]] [--record FILE]\n"
           "       quillane --replay FILE|CODE [--server URL [--trust-network]]\n"
           "       quillane --help | --version\n"
           "\n"
           "With no arguments two people play at one mouse. --computer makes the computer play\n"
           "that colour against you; black moves first. Levels: easy and medium overlook threats\n"
           "now and then on purpose, hard never does (default: medium). --seed makes the\n"
           "computer's choices repeat from game to game. In the window, F1 shows how to play;\n"
           "--how-to-play starts with it shown.\n"
           "\n"
           "--host starts a game to play online and prints its invite code; the host plays black\n"
           "unless --as white. --join CODE takes the other seat, or brings back your own seat of\n"
           "that game. --server names the NATS server (default: QUILLANE_SERVER, else\n" +
           std::string(online::DEFAULT_SERVER) +
           "); a server on another computer needs tls://, unless\n"
           "--trust-network allows a plain nats:// one on a network you trust.\n"
           "\n"
           "--watch CODE shows an online game as it is played, from its first press, by its\n"
           "watch code (W copies it in a player's window) or its invite code; it takes no seat.\n"
           "--record FILE writes the game's record to FILE as it goes. --replay FILE steps\n"
           "through a saved record, press by press, with the arrow keys; --replay CODE does the\n"
           "same for an online game.\n";
}

namespace {

// The online options that take a value. --host and --trust-network are absent because the parser
// deals with them before it looks for one. A name added here needs its own branch in take_online,
// whose last branch treats whatever is left as --server.
bool online_option(std::string_view arg) {
    return arg == "--join" || arg == "--as" || arg == "--server" || arg == "--watch";
}

// One of online play's options with its value; the reason it is refused, or empty.
std::string take_online(Options& options, std::string_view arg, std::string_view value) {
    if (arg == "--join" || arg == "--watch") {
        const auto asked = arg == "--join" ? Options::Online::join : Options::Online::watch;
        // Tested before the clash below, so that `--join A --join B` is called a repeat and not a
        // mix of modes.
        if (options.online == asked) {
            return std::string(arg) + " given twice";
        }
        if (options.online != Options::Online::none) {
            // Reached when an earlier argument already chose another mode. The --host branch of
            // parse_options words the same clashes for the opposite order, so `--host --join X`
            // and `--join X --host` read alike.
            return options.online == Options::Online::host && asked == Options::Online::join
                       ? "--host and --join do not go together"
                       : "only one of --host, --join and --watch";
        }
        // Setting the mode is what makes a later --host, --join or --watch be refused. The code is
        // stored unchecked, so `--join=` gets through the parser with an empty one.
        options.online = asked;
        (asked == Options::Online::join ? options.join_code : options.watch_code) = value;
    } else if (arg == "--as") {
        // Asks whether a colour was given, not which: after `--as white` the optional holds false
        // and still counts as set.
        if (options.host_plays_black) {
            return "--as given twice";
        }
        if (value != "black" && value != "white") {
            return "--as takes black or white, not " + std::string(value);
        }
        options.host_plays_black = value == "black";
    } else {
        if (options.server) {
            return "--server given twice";
        }
        if (value.empty()) {
            return "--server needs a value";
        }
        options.server = std::string(value);
    }
    // An empty reason means the option was taken and its field is filled in.
    return "";
}

}  // namespace

// One pass from left to right, stopping at the first problem, then the rules on which options go
// together. Those wait until the end because options may come in any order: `--level hard
// --computer white` is as good as the reverse.
Options parse_options(int argc, const char* const* argv) {
    Options options;
    // The result keeps whatever fields were filled before the problem, so a caller must look at
    // `action` before relying on the others.
    const auto refuse = [&](std::string why) {
        options.action = Options::Action::refuse;
        options.problem = std::move(why);
        return options;
    };
    bool level_given = false;  // the level has a default; a seed has none
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Returns at once, so nothing after it is checked, while a mistake before it is still
        // refused. `--help=x` does not match here and ends up as an unknown argument.
        if (arg == "--help" || arg == "-h") {
            options.action = Options::Action::help;
            return options;
        }
        if (arg == "--version") {
            options.action = Options::Action::version;
            return options;
        }
        // --name value or --name=value
        std::string_view value;
        bool has_value = false;
        // Splits at the first equals sign only, so `--record=a=b.txt` names the file a=b.txt. The
        // value has to be cut out before `arg` is shortened, since both are views of the same
        // text.
        if (const auto equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != arg.npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            has_value = true;
        }
        // `--host=` is refused too: has_value records that an equals sign was there, even with
        // nothing after it.
        if ((arg == "--host" || arg == "--trust-network" || arg == "--how-to-play") && has_value) {
            return refuse(std::string(arg) + " takes no value");
        }
        if (arg == "--trust-network") {
            if (options.trust_network) {
                return refuse("--trust-network given twice");
            }
            options.trust_network = true;
            continue;
        }
        if (arg == "--how-to-play") {
            if (options.how_to_play) {
                return refuse("--how-to-play given twice");
            }
            options.how_to_play = true;
            continue;
        }
        if (arg == "--host") {
            if (options.online != Options::Online::none) {
                return refuse(options.online == Options::Online::host ? "--host given twice"
                              : options.online == Options::Online::join
                                  ? "--host and --join do not go together"
                                  : "only one of --host, --join and --watch");
            }
            options.online = Options::Online::host;
            continue;
        }
        // The name is checked before a value is fetched, so a mistyped last option is reported as
        // unknown and not as lacking a value. The message shows the whole argument, with any
        // =value part.
        if (arg != "--computer" && arg != "--level" && arg != "--seed" && arg != "--record" &&
            arg != "--replay" && !online_option(arg)) {
            return refuse("unknown argument: " + std::string(argv[i]));
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                return refuse(std::string(arg) + " needs a value");
            }
            // Stepping `i` keeps the loop from reading the value as an option. Whatever comes next
            // is taken, even if it starts with dashes: `--record --seed` names a file called
            // --seed.
            value = argv[++i];
        }
        if (online_option(arg)) {
            if (const std::string why = take_online(options, arg, value); !why.empty()) {
                return refuse(why);
            }
        } else if (arg == "--record" || arg == "--replay") {
            // A reference to the chosen field, so one set of checks serves both options and the
            // assignment below lands in `options` itself.
            auto& field = arg == "--record" ? options.record_path : options.replay;
            if (field) {
                return refuse(std::string(arg) + " given twice");
            }
            if (value.empty()) {
                return refuse(std::string(arg) + " needs a value");
            }
            field = std::string(value);
        } else if (arg == "--computer") {
            if (options.computer_plays_black) {
                return refuse("--computer given twice");
            }
            if (value != "black" && value != "white") {
                return refuse("--computer takes black or white, not " + shown(value));
            }
            options.computer_plays_black = value == "black";
        } else if (arg == "--level") {
            const auto level = engine::parse_level(value);
            // A bad value is reported ahead of a repeat: `--level easy --level x` complains about
            // x.
            if (!level || level_given) {
                return refuse(level ? "--level given twice"
                                    : "--level takes easy, medium or hard, not " + shown(value));
            }
            options.level = *level;
            level_given = true;
        } else {
            const auto seed = engine::parse_seed(value);
            // Here the repeat comes first, unlike --level: `--seed 1 --seed x` is reported as
            // given twice.
            if (!seed || options.seed) {
                return refuse(options.seed
                                  ? "--seed given twice"
                                  : "--seed takes a whole number from 0 to " +
                                        std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                                        ", not " + shown(value));
            }
            options.seed = seed;
        }
    }
    // level_given is needed because options.level holds medium whether or not the player asked for
    // it.
    if ((level_given || options.seed) && !options.computer_plays_black) {
        return refuse("--level and --seed only go with --computer");
    }
    // Must stay ahead of the next test, which is also true when watching but whose message names
    // --host and --join.
    if (options.online == Options::Online::watch && options.computer_plays_black) {
        return refuse("--computer does not go with --watch");
    }
    if (options.online != Options::Online::none && options.computer_plays_black) {
        return refuse("--computer does not go with --host or --join");
    }
    if (options.host_plays_black && options.online != Options::Online::host) {
        return refuse("--as only goes with --host");
    }
    // --replay leaves the online mode at none, so a mode set here means --host, --join or --watch
    // was given as well. --level, --seed and --as need no mention: alone they were refused above,
    // and the options they depend on are refused here.
    if (options.replay && (options.online != Options::Online::none ||
                           options.computer_plays_black || options.record_path)) {
        return refuse("--replay goes only with --server and --trust-network");
    }
    // --replay counts because its value may be an online game's code. Whether it names a file is
    // not known yet, so --server is accepted with a local record as well.
    const bool networked = options.online != Options::Online::none || options.replay;
    if (options.server && !networked) {
        return refuse("--server only goes with --host, --join, --watch or --replay");
    }
    if (options.trust_network && !networked) {
        return refuse("--trust-network only goes with --host, --join, --watch or --replay");
    }
    // What remains is a game at this screen, with or without the computer, and --record may go
    // with it.
    if (options.how_to_play && (options.online != Options::Online::none || options.replay)) {
        return refuse("--how-to-play does not go with --host, --join, --watch or --replay");
    }
    // The action is still play here, since help, version and refusals have all returned earlier.
    return options;
}

}  // namespace quillane
