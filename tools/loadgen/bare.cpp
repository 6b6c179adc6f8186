// Bare appends: 4,096 in flight at most, to a thousand new games' records.
#include "bare.hpp"

#include <nats/nats.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "connections.hpp"
#include "measure.hpp"
#include "online/wire/wire.hpp"

namespace quillane::loadgen {

std::string bare(const std::string& url, const std::string& password, double seconds) {
    using Clock = std::chrono::steady_clock;
    natsConnection* nc = connect_referee(url, password);
    if (!nc) {
        return "cannot connect to " + online::server_list(url).front() + " as the referee";
    }
    jsOptions options;
    jsOptions_Init(&options);
    options.PublishAsync.MaxPending = 4096;
    jsCtx* js = nullptr;
    natsConnection_JetStream(&js, nc, &options);
    // Appends go to a thousand new games.
    const std::string body =
        online::encode_record(online::PressRecord{1, online::Seat::black, engine::Press::end_turn});
    std::vector<std::string> subjects;
    for (int i = 0; i < 1000; ++i) {
        subjects.push_back(online::record_subject(online::game_id(online::new_code())));
    }
    long sent = 0;
    const auto start = Clock::now();
    auto next_report = start + std::chrono::seconds(1);
    while (!interrupted) {
        const auto now = Clock::now();
        if (now - start >= std::chrono::duration<double>(seconds)) {
            break;
        }
        for (int i = 0; i < 64; ++i) {
            js_PublishAsync(js, subjects[static_cast<std::size_t>(sent % 1000)].c_str(),
                            body.data(), static_cast<int>(body.size()), nullptr);
            ++sent;
        }
        if (now >= next_report) {
            std::fprintf(stderr, "  %4.0f s  %ld appends sent\n",
                         std::chrono::duration<double>(now - start).count(), sent);
            next_report += std::chrono::seconds(1);
        }
    }
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = 10000;
    js_PublishAsyncComplete(js, &wait);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("bare  appends %ld  in %.1f s  %.0f appends/s\n", sent, elapsed,
                static_cast<double>(sent) / elapsed);
    jsCtx_Destroy(js);
    natsConnection_Close(nc);
    natsConnection_Destroy(nc);
    return {};
}

}  // namespace quillane::loadgen
