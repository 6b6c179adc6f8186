// Bare appends: 4,096 in flight at most, to a thousand new games' records.
#include "bare.hpp"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "connections.hpp"
#include "measure.hpp"
#include "online/wire/wire.hpp"

namespace quillane::loadgen {

namespace {

// The server's refusals of appends sent: counted out of the rate, which is of appends made.
void on_refused(jsCtx*, jsPubAckErr*, void* closure) {
    // The client library calls this from a thread of its own while bare() is still sending, hence
    // the atomic. The closure is the address of bare()'s local counter, so that counter has to
    // outlive the context.
    ++*static_cast<std::atomic<long>*>(closure);
}

}  // namespace

std::string bare(const std::string& url, const std::string& password, double seconds) {
    using Clock = std::chrono::steady_clock;
    natsConnection* nc = connect_referee(url, password);
    if (!nc) {
        return "cannot connect to " + online::server_list(url).front() + " as the referee";
    }
    std::atomic<long> refused{0};
    jsOptions options;
    jsOptions_Init(&options);
    // This bound paces the loop: once 4,096 appends are unanswered, js_PublishAsync waits for room
    // instead of queueing without end.
    options.PublishAsync.MaxPending = 4096;
    options.PublishAsync.ErrHandler = on_refused;
    options.PublishAsync.ErrHandlerClosure = &refused;
    jsCtx* js = nullptr;
    if (const natsStatus s = natsConnection_JetStream(&js, nc, &options); s != NATS_OK) {
        natsConnection_Close(nc);
        natsConnection_Destroy(nc);
        return std::string("cannot use JetStream: ") + natsStatus_GetText(s);
    }
    // Appends go to a thousand new games.
    const std::string body =
        online::encode_record(online::PressRecord{1, online::Seat::black, engine::Press::end_turn});
    std::vector<std::string> subjects;
    // Subjects are built before the clock starts, so making codes and strings costs the measured
    // rate nothing.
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
        // The clock and the interrupt flag are looked at once per 64 attempts, so a run can pass
        // its time by one batch.
        for (int i = 0; i < 64; ++i) {
            // Not sent when the appends in flight stayed at their most for too long.
            if (js_PublishAsync(js, subjects[static_cast<std::size_t>(sent % 1000)].c_str(),
                                body.data(), static_cast<int>(body.size()), nullptr) == NATS_OK) {
                // Only a successful send moves on to the next subject; a failed one is tried again
                // on the same game. After 1,000 sends the subjects start over.
                ++sent;
            }
        }
        if (now >= next_report) {
            std::fprintf(stderr, "  %4.0f s  %ld appends sent\n",
                         std::chrono::duration<double>(now - start).count(), sent);
            next_report += std::chrono::seconds(1);
        }
    }
    // Waiting up to 10,000 ms lets late refusals reach the counter before it is read. The elapsed
    // time is taken after this wait, so it covers the answers as well as the sending: 500,000 sent
    // with 200 refused over 10 s gives 499,800 made, 49,980 a second.
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = 10000;
    const bool all_answered = js_PublishAsyncComplete(js, &wait) == NATS_OK;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const long made = sent - refused;
    std::printf("bare  appends %ld  in %.1f s  %.0f appends/s", made, elapsed,
                static_cast<double>(made) / elapsed);
    if (refused > 0) {
        std::printf("  (%ld refused by the server)", refused.load());
    }
    if (!all_answered) {
        std::printf("  (some still unanswered after 10 s, counted as made)");
    }
    std::printf("\n");
    // The context is built on the connection, so it goes first.
    jsCtx_Destroy(js);
    natsConnection_Close(nc);
    natsConnection_Destroy(nc);
    return {};
}

}  // namespace quillane::loadgen
