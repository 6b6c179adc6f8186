// The words both transports use for a server that cannot be reached or does not answer.
#include "online/transport.hpp"

namespace quillane::online {

std::string unreachable_problem(const std::string& url, const std::string& why) {
    return "cannot reach the server at " + url + ": " + why;
}

std::string no_referee_problem(const std::string& url) {
    return "no referee answers at " + url;
}

std::string failed_request_problem(const std::string& url, const std::string& why) {
    return "the server at " + url + " failed the request: " + why;
}

std::string silent_server_problem(const std::string& url) {
    return "the server at " + url + " does not answer";
}

}  // namespace quillane::online
