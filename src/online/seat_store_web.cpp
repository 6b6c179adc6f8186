// The player's seats in online games, kept in the page's storage (one entry a game, under the
// server's address and the game's id), so that a reloaded or reopened page takes its seat back.
// The browser keeps them for this site alone.
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "online/seat_store.hpp"
#include "online/wire.hpp"

namespace quillane::online {
namespace {

// clang-format off

// The entry's text, or null when there is none; -1 in *failed when there is no storage at all
// (a private window may refuse it).
EM_JS(char*, storage_get, (const char* key, int* failed), {
    try {
        const text = localStorage.getItem(UTF8ToString(key));
        if (text === null) {
            return 0;
        }
        return allocateUTF8(text);
    } catch (error) {
        HEAP32[failed >> 2] = -1;
        return 0;
    }
});

EM_JS(int, storage_set, (const char* key, const char* value), {
    try {
        localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
        return 1;
    } catch (error) {
        return 0;
    }
});

EM_JS(void, storage_remove, (const char* key), {
    try {
        localStorage.removeItem(UTF8ToString(key));
    } catch (error) {
        // nothing kept, nothing to forget
    }
});

// clang-format on

// A seat's entry: the server's and the game's.
std::string key_of(const std::string& folder, const std::string& game_id) {
    return "quillane-seat " + folder + " " + game_id;
}

}  // namespace

std::string SeatStore::default_folder(std::string&) {
    return "the page's storage";
}

std::string SeatStore::folder_for(const std::string& url, std::string&) {
    return "the page's storage for " + url;
}

std::optional<KeptSeat> SeatStore::load(const std::string& game_id, std::string& problem) const {
    int failed = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(
        storage_get(key_of(folder_, game_id).c_str(), &failed), &std::free);
    if (failed != 0) {
        problem = "this browser keeps nothing for the page, so a seat could not be kept";
        return std::nullopt;
    }
    if (!text) {
        return std::nullopt;
    }
    const nlohmann::json doc = nlohmann::json::parse(text.get(), nullptr, false);
    const auto text_at = [&doc](const char* name) -> std::optional<std::string> {
        if (!doc.is_object() || !doc.contains(name) || !doc[name].is_string()) {
            return std::nullopt;
        }
        return doc[name].get<std::string>();
    };
    const auto code = text_at("code");
    const auto seat = text_at("seat");
    const auto secret = text_at("secret");
    if (!code || !seat || !secret || !is_secret(*secret) ||
        (!seat->empty() && *seat != "black" && *seat != "white")) {
        problem = "the seat kept for this game in the page's storage is not readable";
        return std::nullopt;
    }
    return KeptSeat{*code, *seat, *secret};
}

bool SeatStore::save(const std::string& game_id, const KeptSeat& seat, std::string& problem) const {
    const nlohmann::json doc = {{"code", seat.code}, {"seat", seat.seat}, {"secret", seat.secret}};
    if (storage_set(key_of(folder_, game_id).c_str(), doc.dump().c_str()) == 0) {
        problem = "this browser keeps nothing for the page, so a seat could not be kept";
        return false;
    }
    return true;
}

void SeatStore::forget(const std::string& game_id) const {
    storage_remove(key_of(folder_, game_id).c_str());
}

}  // namespace quillane::online
