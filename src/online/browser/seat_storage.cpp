// The player's seats in online games, kept in the page's storage (one entry a game, under the
// server's address and the game's id), so that a reloaded or reopened page takes its seat back.
// The browser keeps them for this site alone.
#include <emscripten.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "online/seat_store.hpp"
#include "online/wire/json.hpp"
#include "online/wire/wire.hpp"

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

// Holds the lock of that name for as long as the page lives, if no other page of this site holds
// it: 1 when it is held now, 0 when another has it. A browser without locks cannot tell, and
// holds nothing.
EM_ASYNC_JS(int, hold_lock, (const char* name), {
    if (!navigator.locks) {
        return 1;
    }
    const lockName = UTF8ToString(name);
    return await new Promise((resolve) => {
        navigator.locks.request(lockName, { ifAvailable: true }, (lock) => {
            if (!lock) {
                resolve(0);
                return null;
            }
            resolve(1);
            // Let go only by let_go, or when the page goes.
            return new Promise((release) => {
                Module['quillaneSeatLocks'] = Module['quillaneSeatLocks'] || {};
                Module['quillaneSeatLocks'][lockName] = release;
            });
        }).catch(() => resolve(1));
    });
});

EM_JS(void, let_go_lock, (const char* name), {
    const locks = Module['quillaneSeatLocks'] || {};
    const release = locks[UTF8ToString(name)];
    if (release) {
        delete locks[UTF8ToString(name)];
        release();
    }
});

// clang-format on

// The seats this page holds, by the game's first seat's entry: which seat, 0 or 1.
std::map<std::string, int>& held() {
    static std::map<std::string, int> seats;
    return seats;
}

std::string first_key(const std::string& folder, const std::string& game_id) {
    return "quillane-seat " + folder + " " + game_id;
}

std::string seat_key(const std::string& first, int seat) {
    return seat == 0 ? first : first + " 2";
}

// A seat's entry: the server's and the game's, and which of the game's seats kept here.
std::string key_of(const std::string& folder, const std::string& game_id) {
    const std::string first = first_key(folder, game_id);
    const auto it = held().find(first);
    return seat_key(first, it == held().end() ? 0 : it->second);
}

}  // namespace

std::string SeatStore::default_folder(std::string&) {
    return "the page's storage";
}

std::string SeatStore::folder_for(const std::string& url, std::string&) {
    return "the page's storage for " + url;
}

std::optional<KeptSeat> SeatStore::take(const std::string& game_id, std::string& problem) const {
    const std::string first = first_key(folder_, game_id);
    if (held().count(first) == 0) {
        // Another tab (or window) of this browser playing a seat leaves it be: this one takes the
        // other. A free seat with an entry kept is taken before a free one without.
        std::optional<int> fresh;
        for (int seat = 0; seat < 2; ++seat) {
            const std::string key = seat_key(first, seat);
            if (hold_lock(key.c_str()) == 0) {
                continue;
            }
            int failed = 0;
            const std::unique_ptr<char, decltype(&std::free)> text(
                storage_get(key.c_str(), &failed), &std::free);
            if (text) {
                if (fresh) {
                    let_go_lock(seat_key(first, *fresh).c_str());
                }
                fresh = seat;
                break;
            }
            if (fresh) {
                let_go_lock(key.c_str());
            } else {
                fresh = seat;
            }
        }
        if (!fresh) {
            problem = "both seats of this game are being played in this browser already";
            return std::nullopt;
        }
        held()[first] = *fresh;
    }
    return load(game_id, problem);
}

void SeatStore::let_go(const std::string& game_id) const {
    const std::string first = first_key(folder_, game_id);
    if (const auto it = held().find(first); it != held().end()) {
        let_go_lock(seat_key(first, it->second).c_str());
        held().erase(it);
    }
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
    rapidjson::Document doc;
    const bool read = read_json(text.get(), doc) && doc.IsObject();
    const auto text_at = [read, &doc](const char* name) -> std::optional<std::string> {
        const rapidjson::Value* value = read ? member(doc, name) : nullptr;
        if (value == nullptr || !value->IsString()) {
            return std::nullopt;
        }
        return std::string(value->GetString(), value->GetStringLength());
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
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> out(text);
    out.StartObject();
    for (const auto& [name, value] :
         {std::pair{"code", &seat.code}, {"seat", &seat.seat}, {"secret", &seat.secret}}) {
        out.Key(name);
        out.String(value->data(), static_cast<rapidjson::SizeType>(value->size()));
    }
    out.EndObject();
    if (storage_set(key_of(folder_, game_id).c_str(), text.GetString()) == 0) {
        problem = "this browser keeps nothing for the page, so a seat could not be kept";
        return false;
    }
    return true;
}

void SeatStore::forget(const std::string& game_id) const {
    storage_remove(key_of(folder_, game_id).c_str());
}

}  // namespace quillane::online
