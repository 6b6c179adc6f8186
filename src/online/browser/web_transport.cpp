// The page's transport: the NATS JavaScript client (in online.js, which the page loads
// only when online play is chosen). What it hears comes in from the browser's event loop through
// the functions exported below, one connection at a time; a request or a connect hands control
// back to the browser until it is answered, as the game's wait for events does.
#include <emscripten.h>

#include <cstdlib>
#include <memory>

#include "online/transport.hpp"

namespace quillane::online {
namespace {

// clang-format off

// Loads the client (the page's own loader, index.html) and connects: "" once connected, "1" when no
// server answers there, "2" and why the server cannot be reached, or "3" and the whole reason.
// Every text the page returns is the game's to free: allocateUTF8 copies it into the game's memory
// with malloc.
EM_ASYNC_JS(char*, net_open, (const char* url), {
    // From the client to the game: each message and change of the connection, copied into the
    // game's memory for the call.
    Module['quillaneArrive'] = (subject, data, noResponders) => {
        const at = allocateUTF8(subject);
        const bytes = _malloc(data.length + 1);
        HEAPU8.set(data, bytes);
        _quillane_net_message(at, bytes, data.length, noResponders ? 1 : 0);
        _free(bytes);
        _free(at);
    };
    Module['quillaneConnected'] = (connected) => _quillane_net_state(connected ? 1 : 0);
    Module['quillaneTick'] = () => _quillane_net_tick();
    try {
        const net = await Module['quillaneLoadOnline']();
        Module['quillaneNet'] = net;
        return allocateUTF8(await net.open(UTF8ToString(url), Module));
    } catch (error) {
        return allocateUTF8('3online play needs the network, and the page could not fetch its ' +
                            'client (' + error.message + ')');
    }
});

// "0" and the reply; "1" when no referee answers; else "2" and why the server failed it.
EM_ASYNC_JS(char*, net_request, (const char* subject, const char* body), {
    return allocateUTF8(
        await Module['quillaneNet'].request(UTF8ToString(subject), UTF8ToString(body)));
});

EM_JS(char*, net_inbox, (), {
    return allocateUTF8(Module['quillaneNet'].inbox());
});

// Subjects one a line; "" once the server has them, "1" when it does not answer.
EM_ASYNC_JS(char*, net_listen, (const char* subjects, int tick_ms), {
    return allocateUTF8(
        await Module['quillaneNet'].listen(UTF8ToString(subjects).split('\n'), tick_ms));
});

EM_JS(void, net_publish, (const char* subject, const char* body, const char* reply), {
    Module['quillaneNet'].publish(UTF8ToString(subject), UTF8ToString(body), UTF8ToString(reply));
});

EM_JS(void, net_close, (), {
    const net = Module['quillaneNet'];
    Module['quillaneNet'] = null;
    if (net) {
        net.close();
    }
});

// clang-format on

using Text = std::unique_ptr<char, decltype(&std::free)>;

Text owned(char* text) {
    return Text(text, &std::free);
}

class WebTransport;
WebTransport* current = nullptr;  // the page's one connection

class WebTransport final : public Transport {
public:
    explicit WebTransport(std::string url) : url_(std::move(url)) {}
    ~WebTransport() override { close(); }
    WebTransport(const WebTransport&) = delete;
    WebTransport& operator=(const WebTransport&) = delete;

    bool connect(std::string& problem) {
        const Text answer = owned(net_open(url_.c_str()));
        const char kind = answer.get()[0];
        if (kind != '\0') {
            const std::string detail = answer.get() + 1;
            problem = kind == '1'   ? unreachable_problem(url_, NO_SERVER_THERE)
                      : kind == '2' ? unreachable_problem(url_, detail)
                                    : detail;
            return false;
        }
        open_ = true;
        current = this;
        return true;
    }

    const std::string& url() const override { return url_; }

    std::optional<std::string> request(const std::string& subject, const std::string& body,
                                       std::string& problem) override {
        const Text answer = owned(net_request(subject.c_str(), body.c_str()));
        if (answer.get()[0] != '0') {
            problem = answer.get()[0] == '1' ? no_referee_problem(url_)
                                             : failed_request_problem(url_, answer.get() + 1);
            return std::nullopt;
        }
        return std::string(answer.get() + 1);
    }

    std::string new_inbox() override { return owned(net_inbox()).get(); }

    bool listen(Listener& listener, const std::vector<std::string>& subjects,
                std::chrono::milliseconds tick, std::string& problem) override {
        listener_ = &listener;
        std::string lines;
        for (const std::string& subject : subjects) {
            lines += (lines.empty() ? "" : "\n") + subject;
        }
        const Text answer = owned(net_listen(lines.c_str(), static_cast<int>(tick.count())));
        if (*answer != '\0') {
            problem = silent_server_problem(url_);
            return false;
        }
        return true;
    }

    void publish(const std::string& subject, const std::string& body,
                 const std::string& reply) override {
        if (open_) {
            net_publish(subject.c_str(), body.c_str(), reply.c_str());
        }
    }

    void close() override {
        listener_ = nullptr;
        if (open_) {
            open_ = false;
            net_close();
        }
        if (current == this) {
            current = nullptr;
        }
    }

    Listener* listener() const { return listener_; }

private:
    std::string url_;
    bool open_ = false;
    Listener* listener_ = nullptr;
};

Transport::Listener* listening() {
    return current != nullptr ? current->listener() : nullptr;
}

}  // namespace

std::unique_ptr<Transport> Transport::open(const std::string& url, std::string& problem) {
    auto transport = std::make_unique<WebTransport>(url);
    if (!transport->connect(problem)) {
        return nullptr;
    }
    return transport;
}

}  // namespace quillane::online

extern "C" {

EMSCRIPTEN_KEEPALIVE void quillane_net_message(const char* subject, const char* data, int size,
                                               int no_responders) {
    if (auto* listener = quillane::online::listening()) {
        listener->message(subject, std::string(data, static_cast<std::size_t>(size)),
                          no_responders != 0);
    }
}

EMSCRIPTEN_KEEPALIVE void quillane_net_state(int connected) {
    if (auto* listener = quillane::online::listening()) {
        listener->connection(connected != 0);
    }
}

EMSCRIPTEN_KEEPALIVE void quillane_net_tick() {
    if (auto* listener = quillane::online::listening()) {
        listener->tick();
    }
}

}  // extern "C"
