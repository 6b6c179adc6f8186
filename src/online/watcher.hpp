// Watching an online game: its record from the first entry, then each entry as it is made, handed
// to the viewer. A watcher holds no seat and sends nothing but requests for the record, which is
// open to anyone who knows the game's id.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/record.hpp"
#include "game/viewer.hpp"
#include "online/complaints.hpp"
#include "online/remote_player.hpp"

namespace quillane::online {

class Watcher final : public EntrySource {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `game`: the id; `watch`: its watch code as shown; `follow`: the viewer follows the entries
    // as they come (a game watched), else starts at the beginning (a finished game replayed). The
    // record is asked for at once.
    Watcher(std::string game, std::string watch, Link& link, Inbox& inbox, bool follow = true,
            Clock clock = std::chrono::steady_clock::now);

    int wait_ms() override;
    std::vector<engine::Entry> take() override;
    std::vector<std::string> lines() override;
    bool take_key(const Event& key) override;
    bool live() const override { return follow_; }

    const engine::Match& match() const { return match_; }
    // The rematch's game, once its players agreed to one.
    const std::string& next_game() const { return next_game_; }

    static constexpr std::chrono::milliseconds RETRY{3000};

private:
    void handle(const Arrival& arrival);
    void heard(const RecordedPress& entry);
    void distrust(const std::string& what);
    void ask_history();

    std::string game_;
    std::string watch_;
    Link& link_;
    Inbox& inbox_;
    bool follow_;
    Clock clock_;
    long applied_ = 0;
    std::map<long, RecordedPress> ahead_;
    std::optional<std::chrono::steady_clock::time_point> history_due_;
    engine::Match match_;
    std::string next_game_;
    bool connected_ = true;
    bool read_once_ = false;  // the record has been read from its start
    std::string notice_;
    Complaints complaints_;
};

}  // namespace quillane::online
