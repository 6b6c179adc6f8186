// Who sent a request, whether its reply subject may be answered, and the senders' allowances.
#include "referee/requester.hpp"

#include <algorithm>

namespace quillane::referee {
namespace {

// The value of "name":… in the server's compact JSON: a string's contents, or a number's digits.
// `key` is the name with its closing quote and the colon, `name":`, found where a quote opens it.
std::string_view field(std::string_view json, std::string_view key) {
    std::size_t at = json.find(key);
    while (at != std::string_view::npos && (at == 0 || json[at - 1] != '"')) {
        at = json.find(key, at + 1);
    }
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view rest = json.substr(at + key.size());
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    const auto end = rest.find_first_not_of("0123456789");
    return rest.substr(0, end);
}

}  // namespace

std::string requester_of(std::string_view request_info, std::string_view reply) {
    if (request_info.empty()) {
        // A client library's replies come to one inbox per connection, "_INBOX.<id>.<n>".
        return std::string(reply.substr(0, reply.rfind('.')));
    }
    const std::string_view server = field(request_info, "server\":");
    const std::string_view id = field(request_info, "id\":");
    if (id.empty()) {
        return {};
    }
    std::string sender;
    sender.reserve(server.size() + 1 + id.size());
    return sender.append(server).append(1, '/').append(id);
}

bool answerable(std::string_view reply) {
    constexpr std::size_t LONGEST = 128;
    // The required prefix also rules out an empty reply, which the call to back() below relies on.
    if (reply.size() > LONGEST || !(reply.starts_with("_R_.") || reply.starts_with("_INBOX."))) {
        return false;
    }
    return std::all_of(reply.begin(), reply.end(),
                       [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
                       }) &&
           reply.find("..") == std::string_view::npos && reply.back() != '.';
}

bool Bucket::take(std::chrono::steady_clock::time_point now) {
    // A bucket not used before has no earlier time to refill from, so it spends the tokens it was
    // built with.
    if (last_ != std::chrono::steady_clock::time_point{}) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(limit_.burst, tokens_ + seconds * limit_.per_second);
    }
    last_ = now;
    // A refusal costs nothing and fractions are kept: at 2 tokens a second, 0.4 left becomes 1.4
    // after half a second, enough for one request.
    if (tokens_ < 1) {
        return false;
    }
    tokens_ -= 1;
    return true;
}

bool Allowances::take(const std::string& sender, std::chrono::steady_clock::time_point now) {
    // Only a new sender arriving at a full table empties it, which bounds the memory; known
    // senders keep their buckets until then.
    if (buckets_.size() >= most_ && buckets_.count(sender) == 0) {
        buckets_.clear();
    }
    return buckets_.try_emplace(sender, limit_).first->second.take(now);
}

}  // namespace quillane::referee
