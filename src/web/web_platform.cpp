// The browser's wait for events: a promise that SDL's event watch resolves (see web_platform.hpp).
#include "web/web_platform.hpp"

#include <emscripten.h>

#include <cstdlib>

#include "game/state.hpp"

static_assert(SDL_MAJOR_VERSION == 2, "Emscripten's own SDL 1 headers were found instead of SDL2");

namespace quillane {
namespace {

// The bodies below are JavaScript, which clang-format would take apart.
// clang-format off

// Wakes the sleeping game, if it sleeps. Called from inside SDL whenever an event it keeps is
// queued; the browser runs one script at a time, so the event is in the queue before the game
// resumes.
EM_JS(void, wake_game, (), {
    const wake = Module['quillaneWake'];
    if (wake) {
        wake();
    }
});

// Hands control back to the browser until wake_game is called or, with a timeout of 0 or more,
// that many milliseconds have passed.
EM_ASYNC_JS(void, sleep_until_woken, (int timeout_ms), {
    await new Promise((resolve) => {
        let timer = null;
        Module['quillaneWake'] = () => {
            Module['quillaneWake'] = null;
            if (timer !== null) {
                clearTimeout(timer);
            }
            resolve();
        };
        if (timeout_ms >= 0) {
            timer = setTimeout(Module['quillaneWake'], timeout_ms);
        }
    });
});

// Hands the page the words for the status line (index.html), with where the game is:
// "new", "playing" or "over".
EM_JS(void, show_status, (const char* words, const char* state), {
    Module['quillaneStatus'](UTF8ToString(words), UTF8ToString(state));
});

EM_JS(void, show_said, (const char* words), {
    Module['quillaneSay'](UTF8ToString(words));
});

// What the page's own buttons show: whose colour button it is, whether the mode buttons are
// locked, which button the keyboard's ring is on (-1: none), and whether the game is on.
EM_JS(void, show_panel, (int black, int locked, int ring, int playing), {
    Module['quillanePanel'](black !== 0, locked !== 0, ring, playing !== 0);
});

EM_JS(void, show_refusal, (const char* problem), {
    Module['quillaneRefused'](UTF8ToString(problem));
});

// From the game's online play to the page (index.html): what happened, and its details.
EM_JS(void, tell_online, (const char* what, const char* detail), {
    Module['quillaneOnline'](UTF8ToString(what), UTF8ToString(detail));
});

// Where an online game stands (OnlineState), field by field.
EM_JS(void, show_online_state, (int me_black, const char* invite, const char* watch,
                                const char* other, int connected, int my_turn, const char* notice,
                                const char* words), {
    Module['quillaneOnlineState']({
        meBlack: me_black !== 0,
        invite: UTF8ToString(invite),
        watch: UTF8ToString(watch),
        other: UTF8ToString(other),
        connected: connected !== 0,
        myTurn: my_turn !== 0,
        notice: UTF8ToString(notice),
        words: UTF8ToString(words),
    });
});

// The record of the game played, for the page's download link.
EM_JS(void, show_record, (const char* text), {
    Module['quillaneRecord'](UTF8ToString(text));
});

// The record the page was asked to open: a file it read, kept in its session storage.
EM_JS(char*, stored_record_text, (), {
    let text = "";
    try {
        text = sessionStorage.getItem('quillane-replay') || "";
    } catch (error) {
        // no storage: nothing to open
    }
    return allocateUTF8(text);
});

// clang-format on

int wake_on_event(void*, SDL_Event*) {
    wake_game();
    return 0;
}

}  // namespace

// The page's Hint button (index.html): the key H on the board, as SDL would queue it.
extern "C" EMSCRIPTEN_KEEPALIVE void quillane_hint() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_H;
    event.key.keysym.sym = SDLK_h;
    SDL_PushEvent(&event);
}

bool WebPlatform::initialise() {
    // Presenting a frame would otherwise yield to the browser on its own; the game yields when it
    // waits, right after presenting, and events must not slip past between the two.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    // The game's keys are the frame's alone: with the focus elsewhere on the page, keys scroll it
    // and follow its links.
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
    if (!SdlPlatform::initialise()) {
        return false;
    }
    // The canvas keeps what was drawn on it, so the browser never asks for a frame again; the
    // window events SDL makes of the pointer entering and leaving the canvas, or of the page
    // gaining focus, would only wake the game to draw the same frame.
    SDL_EventState(SDL_WINDOWEVENT, SDL_IGNORE);
    SDL_AddEventWatch(wake_on_event, nullptr);
    return true;
}

std::vector<Event> WebPlatform::fetch_events(int timeout_ms) {
    // Sleep only when nothing is queued: an event that came in while the game was awake has
    // already rung, and waiting for the next one would leave it unhandled.
    if (timeout_ms != 0 && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        sleep_until_woken(timeout_ms);
    }
    return SdlPlatform::fetch_events(0);
}

void WebPlatform::announce(const std::string& words, bool game_over) {
    show_status(words.c_str(), game_over ? "over" : "playing");
}

void WebPlatform::say(const std::string& words) {
    show_said(words.c_str());
}

void WebPlatform::present() {
    SdlPlatform::present();
    // Read from the game as it was drawn, whoever drives it (a local game, the computer or an
    // online one), and told only when it changes.
    const int ring = focus.shown && focus.column == Focus::PANEL ? focus.row : -1;
    const int shown = (state.x_turn ? 1 : 0) | (state.buttons_locked ? 2 : 0) |
                      (state.run ? 4 : 0) | ((ring + 1) << 3);
    if (shown != panel_shown_) {
        panel_shown_ = shown;
        show_panel(state.x_turn, state.buttons_locked, ring, state.run);
    }
}

void WebPlatform::announce_new_game(const std::string& words) {
    show_status(words.c_str(), "new");
}

void WebPlatform::show_online(const OnlineState& online) {
    const char* other = online.other == OnlineState::Other::waiting ? "waiting"
                        : online.other == OnlineState::Other::here  ? "here"
                                                                    : "away";
    show_online_state(online.me_black, online.invite.c_str(), online.watch.c_str(), other,
                      online.connected, online.my_turn, online.notice.c_str(),
                      online.words.c_str());
}

void WebPlatform::offer_keys(const std::string& letters) {
    tell_online("keys", letters.c_str());
}

void WebPlatform::watching(const std::string& shown_code) {
    tell_online("watching", shown_code.c_str());
}

void WebPlatform::replaying(const std::string& problem) {
    tell_online("replaying", problem.c_str());
}

void WebPlatform::record_changed(const std::string& text) {
    show_record(text.c_str());
}

std::string WebPlatform::stored_record() {
    char* text = stored_record_text();
    std::string out = text;
    std::free(text);
    return out;
}

void WebPlatform::online_starting() {
    tell_online("starting", "");
}

void WebPlatform::online_refused(const std::string& problem) {
    tell_online("refused", problem.c_str());
}

void WebPlatform::online_ended() {
    tell_online("ended", "");
}

void WebPlatform::address_refused(const std::string& problem) {
    show_refusal(problem.c_str());
}

}  // namespace quillane

// The page's buttons for what keys do (an online game's acts, a replay's steps): a key press as
// the keyboard would make it, queued where SDL queues the keyboard's.
extern "C" EMSCRIPTEN_KEEPALIVE void quillane_press_key(int scancode, int keycode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.sym = keycode;
    SDL_PushEvent(&event);
}
