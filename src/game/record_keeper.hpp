// Keeping a game's record as it is played (docs/records.md): written to a file entry by entry, or
// handed whole to the page, which offers it as a download.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/record.hpp"
#include "game/layer.hpp"
#include "game/platform.hpp"

namespace quillane {

class RecordKeeper {
public:
    // Where the record goes: each time it grows, its whole text.
    using Sink = std::function<void(const std::string& text)>;

    // A record written to the file at `path` as the game goes: the header at once, with the result
    // "not finished", each entry as it is made, and the header again with the result once the game
    // ends (the file replaced whole, so it is never half written). Null, with a one-line reason,
    // when the file cannot be written.
    static std::unique_ptr<RecordKeeper> to_file(const std::string& path, engine::Header header,
                                                 std::string& problem);
    RecordKeeper(engine::Header header, Sink sink);
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // Adds an entry the game made. One that cannot follow the record's entries is not the game's
    // (it cannot happen) and is left out.
    void add(const engine::Entry& entry);
    // The game that follows this one online (a rematch), named in the header.
    void set_next(const std::string& game);

    const engine::Match& match() const { return match_; }
    const std::vector<engine::Entry>& entries() const { return entries_; }
    std::string text() const;

private:
    explicit RecordKeeper(engine::Header header);
    bool write_whole();
    void give_up(const std::string& why);

    engine::Header header_;
    std::vector<engine::Entry> entries_;
    engine::Match match_;
    Sink sink_;
    std::string path_;
    std::FILE* file_ = nullptr;
};

// A file's text, read whole if it is a plain file of at most `most` bytes; false with a one-line
// reason otherwise.
bool read_text_file(const std::string& path, std::size_t most, std::string& text,
                    std::string& problem);

// The record of a game played at this screen (two people, or one against the computer): each press
// the rules handle, by the name of what it hit.
class PressRecorder final : public Layer {
public:
    explicit PressRecorder(RecordKeeper& keeper) : keeper_(keeper) {}
    void after_press() override;

private:
    RecordKeeper& keeper_;
    int moves_left_ = 2;  // before the next press: a new game's
};

}  // namespace quillane
