// The operator's side of a status request: asks every referee on a server and gathers the answers.
#pragma once

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "online/wire/server_defaults.hpp"
#include "referee/status.hpp"

namespace quillane::referee {

struct StatusQuery {
    std::string url = online::DEFAULT_SERVER;
    std::string user = "status";
    std::string password;
    std::string ca_file;  // for tls:// servers; empty is the system's authorities
    // How long to wait for the first answer; the others come within moments of it.
    std::chrono::milliseconds wait{2000};
};

// The referees' answers, at most one each, in the order they came; or why none could be asked.
// No referee answering is not an error here: the summary says so.
std::variant<std::vector<RefereeStatus>, std::string> ask_status(const StatusQuery& query);

}  // namespace quillane::referee
