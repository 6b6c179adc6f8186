// What the command line's choices make (see choices.hpp).
#include "app/choices.hpp"

#include <cstdlib>
#include <random>

namespace quillane {

std::optional<ComputerPlayer> computer_from(const Options& options) {
    if (!options.computer_plays_black) {
        return std::nullopt;
    }
    // A seed of 0 counts as given, because the test asks whether the optional is set and not what
    // it holds; the random device is read only without --seed.
    return ComputerPlayer(*options.computer_plays_black, options.level,
                          options.seed ? *options.seed : std::random_device{}());
}

engine::Header record_header(const Options& options) {
    return record_header(options.computer_plays_black, options.level);
}

std::string server_url(const Options& options) {
    if (options.server) {
        return *options.server;
    }
    // A variable that is set but empty falls through to the default, just like an unset one.
    const char* named = std::getenv("QUILLANE_SERVER");
    return named != nullptr && *named != '\0' ? named : online::DEFAULT_SERVER;
}

online::Settings online_settings(const Options& options) {
    online::Settings settings;
    // Joining, watching and replaying all leave this false; a watch code is not carried here but
    // handed to start_watch separately.
    settings.hosting = options.online == Options::Online::host;
    settings.join_code = options.join_code;
    settings.host_plays_black = options.host_plays_black;
    settings.server = server_url(options);
    settings.trust_network = options.trust_network;
    settings.record_path = options.record_path;
    return settings;
}

}  // namespace quillane
