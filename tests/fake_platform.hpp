// A platform that draws nothing: it records every operation as a line of text and replays
// scripted event batches, so the game can be run and inspected without a display.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/clock.hpp"
#include "game/platform.hpp"

namespace quillane::testing {

class FakePlatform final : public Platform {
public:
    // One fetch: `after` passes on the clock, the pointer moves to `pointer` (if given), then
    // these events are handed over.
    struct Batch {
        std::vector<Event> events;
        std::optional<Position> pointer;
        std::chrono::milliseconds after{0};
    };

    std::vector<std::string> log;  // "fill", "line", "picture", "present", "load", ... in order
    std::deque<Batch> batches;
    Position pointer{0, 0};
    std::map<std::string, std::pair<int, int>> file_sizes;  // size a file decodes to
    std::map<std::string, std::string> broken_files;        // path -> reason it fails to load
    bool shut = false;
    int waits = 0;                                // fetches that were allowed to wait
    std::vector<int> timeouts;                    // every fetch's timeout, in order
    std::optional<Position> held;                 // set by hold_pointer
    std::chrono::steady_clock::time_point now{};  // moved on only by the batches' `after`
    std::vector<std::string> captions;            // every caption set after the window opened
    std::atomic<int> wakes{0};                    // calls of wake, from any thread
    std::vector<std::string> announcements;       // each press's words, " [over]" once a game ends
    std::vector<std::string> said;                // words that answer a key or a refused press
    std::vector<std::string> copied;              // every text put on the clipboard
    std::string keys;                             // the act keys offered last
    std::vector<OnlineState> online;              // every online game's state shown, in order

    // A clock for play() that reads this platform's time.
    Clock clock() {
        return [this] { return now; };
    }

    bool initialise() override {
        log.push_back("initialise");
        return true;
    }
    bool open_window(int width, int height, const std::string& caption) override {
        log.push_back("window " + std::to_string(width) + "x" + std::to_string(height) + " " +
                      caption);
        return true;
    }
    Image load_image(const std::string& path) override {
        log.push_back("load " + path);
        if (auto broken = broken_files.find(path); broken != broken_files.end()) {
            error_ = broken->second;
            return {};
        }
        const auto size = file_sizes.count(path) ? file_sizes[path] : std::pair{10, 10};
        return {size.first, size.second, path, std::make_shared<int>(0)};
    }
    Image scale_image(const Image& image, int width, int height) override {
        log.push_back("scale " + image.name + " " + std::to_string(width) + "x" +
                      std::to_string(height));
        return {width, height, image.name, image.pixels};
    }
    void fill(Color c) override {
        log.push_back("fill " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                      std::to_string(c.b));
    }
    void draw_line(Color c, int x1, int y1, int x2, int y2, int width) override {
        std::ostringstream out;
        out << "line " << int(c.r) << "," << int(c.g) << "," << int(c.b) << " " << x1 << "," << y1
            << " " << x2 << "," << y2 << " w" << width;
        log.push_back(out.str());
    }
    void draw_picture(const Image& image, int x, int y) override {
        log.push_back("picture " + image.name + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void present() override { log.push_back("present"); }
    std::vector<Event> fetch_events(int timeout_ms) override {
        timeouts.push_back(timeout_ms);
        if (timeout_ms != 0) {
            ++waits;
        }
        if (batches.empty()) {
            // The script has run out: close the window, so a game under test always ends.
            return {Event{EventKind::quit}};
        }
        Batch next = std::move(batches.front());
        batches.pop_front();
        now += next.after;
        if (next.pointer) {
            pointer = *next.pointer;
        }
        return next.events;
    }
    Position pointer_position() override { return held ? *held : pointer; }
    void hold_pointer(std::optional<Position> at) override { held = at; }
    void shut_down() override {
        log.push_back("shut down");
        shut = true;
    }
    std::string error() override { return error_; }
    void set_caption(const std::string& caption) override { captions.push_back(caption); }
    void wake() override { ++wakes; }
    void announce(const std::string& words, bool game_over) override {
        announcements.push_back(words + (game_over ? " [over]" : ""));
    }
    void say(const std::string& words) override { said.push_back(words); }
    void fill_rect(Color c, int x, int y, int width, int height, std::uint8_t alpha) override {
        std::ostringstream out;
        out << "rect " << int(c.r) << "," << int(c.g) << "," << int(c.b) << " " << x << "," << y
            << " " << width << "x" << height << " a" << int(alpha);
        log.push_back(out.str());
    }
    void draw_text(const std::string& text, int x, int y, int size, Color) override {
        log.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " s" +
                      std::to_string(size) + " " + text);
    }
    void copy_text(const std::string& text) override { copied.push_back(text); }
    void offer_keys(const std::string& letters) override { keys = letters; }
    void show_online(const OnlineState& state) override { online.push_back(state); }
    // Every character half the size wide: enough to wrap words predictably.
    int text_width(const std::string& text, int size) override {
        return static_cast<int>(text.size()) * size / 2;
    }

    // The log from the last "present" before `end` back to the previous one: one frame.
    std::vector<std::string> last_frame() const {
        std::vector<std::string> frame;
        auto it = log.rbegin();
        while (it != log.rend() && *it != "present") {
            ++it;
        }
        if (it == log.rend()) {
            return frame;
        }
        for (++it; it != log.rend() && *it != "present"; ++it) {
            frame.insert(frame.begin(), *it);
        }
        return frame;
    }

private:
    std::string error_;
};

// A press with no position of its own: it is handled wherever the pointer is.
inline Event press() {
    return Event{EventKind::mouse_press, std::nullopt};
}
// A press made at `at`, wherever the pointer has gone since.
inline Event press_at(Position at) {
    return Event{EventKind::mouse_press, at};
}
inline Event quit() {
    return Event{EventKind::quit};
}
inline Event key(Key k) {
    return Event{k};
}

}  // namespace quillane::testing
