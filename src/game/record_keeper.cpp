// A game's record kept as it is played: a file rewritten whole only when its header changes, and
// otherwise added to line by line.
#include "game/record_keeper.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "game/layout.hpp"
#include "game/loop.hpp"
#include "game/state.hpp"

namespace quillane {

// Keeps a game's entries in memory beside a match that judges them, and mirrors them to a file or
// a callback. Each entry goes through add, which stores it only if the match does not refuse it,
// then appends its line to the file. A header change goes through write_whole instead, since
// appending cannot alter what is already written. When a later write fails, give_up ends the file
// output while recording in memory continues.
RecordKeeper::RecordKeeper(engine::Header header) : header_(std::move(header)) {
    // Any result passed in is dropped: add sets it from the match once the entries reach an
    // ending.
    header_.result = {};
}

RecordKeeper::RecordKeeper(engine::Header header, Sink sink) : RecordKeeper(std::move(header)) {
    sink_ = std::move(sink);
    sink_(text());
}

RecordKeeper::~RecordKeeper() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::unique_ptr<RecordKeeper> RecordKeeper::to_file(const std::string& path, engine::Header header,
                                                    std::string& problem) {
    std::unique_ptr<RecordKeeper> keeper(new RecordKeeper(std::move(header)));
    keeper->path_ = path;
    if (!keeper->write_whole()) {
        problem = "cannot write the record " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return keeper;
}

std::string RecordKeeper::text() const {
    return engine::record_text(header_, entries_);
}

// The file replaced by one holding the whole record, then kept open for the lines that follow.
bool RecordKeeper::write_whole() {
    if (file_ != nullptr) {
        // After the rename below, this handle would still refer to the replaced file.
        std::fclose(file_);
        file_ = nullptr;
    }
    const std::string draft = path_ + ".part";
    std::FILE* out = std::fopen(draft.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    const std::string whole = text();
    const bool written = std::fwrite(whole.data(), 1, whole.size(), out) == whole.size();
    // Closing comes first: it must happen even after a short write, and buffered bytes may fail
    // only here. The rename is reached only with a complete draft, so a failure before it leaves
    // the old record in place.
    if (std::fclose(out) != 0 || !written || std::rename(draft.c_str(), path_.c_str()) != 0) {
        // Removing the draft may change errno, which callers turn into their message.
        const int error = errno;
        std::remove(draft.c_str());
        errno = error;
        return false;
    }
    file_ = std::fopen(path_.c_str(), "a");
    return file_ != nullptr;
}

void RecordKeeper::give_up(const std::string& why) {
    std::cerr << "quillane: cannot write the record " << path_ << " any more: " << why << std::endl;
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // The empty path keeps add and set_next from calling write_whole again; a null file_ alone
    // would stop only the appending.
    path_.clear();
}

void RecordKeeper::add(const engine::Entry& entry) {
    if (!match_.refusal(entry).empty()) {
        return;
    }
    const bool was_over = match_.acts.over();
    match_.add(entry);
    entries_.push_back(entry);
    if (!was_over && match_.acts.over()) {
        // The entry that ended the game is already in entries_, so the rewrite includes it and no
        // line is appended.
        header_.result = match_.ending();
        if (!path_.empty() && !write_whole()) {
            give_up(std::strerror(errno));
        }
    } else if (file_ != nullptr) {
        const std::string line = engine::entry_line(entry);
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
            std::fflush(file_) != 0) {
            give_up(std::strerror(errno));
        }
    }
    if (sink_) {
        sink_(text());
    }
}

bool read_text_file(const std::string& path, std::size_t most, std::string& text,
                    std::string& problem) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        problem = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[4096];
    bool failed = false;
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        text.append(buffer, got);
        // Checked after each chunk, so a huge file is not read to its end: with a limit of 5000, a
        // 9000-byte file stops at 8192.
        if (text.size() > most) {
            problem = "it is larger than " + std::to_string(most >> 10) + " KiB";
            failed = true;
            break;
        }
    }
    if (!failed && std::ferror(in)) {
        problem = std::strerror(errno);  // a folder, say: "Is a directory"
        failed = true;
    }
    std::fclose(in);
    return !failed;
}

void RecordKeeper::set_next(const std::string& game) {
    header_.next = game;
    if (!path_.empty() && !write_whole()) {
        give_up(std::strerror(errno));
    }
    if (sink_) {
        sink_(text());
    }
}

void PressRecorder::after_press() {
    // The rules have handled it; what it hit is judged on the turn as it stood before.
    if (const auto press = press_at(last_press_at(), moves_left_)) {
        keeper_.add(engine::press_entry(*press));
    }
    // Updated even when the press hit nothing, ready for judging the next one.
    moves_left_ = state.max_moves;
}

}  // namespace quillane
