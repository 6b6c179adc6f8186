// Drawing a frame, the play loop and the end screen.
#include "game/loop.hpp"

#include "game/describe.hpp"
#include "game/focus.hpp"
#include "game/layout.hpp"
#include "game/rules.hpp"
#include "game/startup.hpp"

namespace quillane {
namespace {

Position last_press;

// Top-left corner that centres a picture on a point, truncated to whole pixels.
void draw_centred(const Image& image, Position centre) {
    platform->draw_picture(image, static_cast<int>(centre.x - image.width / 2),
                           static_cast<int>(centre.y - image.height / 2));
}

}  // namespace

void draw_play_frame() {
    platform->fill(TAN);
    draw_grid();
    for (const auto& entry : state.images) {
        draw_centred(*entry.image, entry.key);
    }
    if (state.out_of_moves) {
        draw_centred(assets.OUTOFMOVES, {center_x, center_y});
    }
    draw_focus(focus);
}

namespace {

// Whether a key is one the game knows, and so may show the focus ring. Letters and Escape belong
// to what is added beside the board.
bool game_key(Key key) {
    return key == Key::left || key == Key::right || key == Key::up || key == Key::down ||
           key == Key::enter || key == Key::space;
}

void draw_layers(const Layers& layers) {
    for (Layer* layer : layers) {
        layer->draw();
    }
}

// Whether a layer takes the event from the game: the top one is asked first.
bool taken(const Layers& layers, const Event& event) {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        if ((*it)->take(event)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void draw_grid() {
    constexpr int gap = WIDTH / ROWS;
    constexpr int left = static_cast<int>(GUI_WIDTH);
    for (int i = 0; i < ROWS; ++i) {
        platform->draw_line(GRAY, i * gap + left, 0, i * gap + left, WIDTH, 3);
        platform->draw_line(GRAY, left, i * gap, WIDTH + left, i * gap, 3);
    }
}

void render() {
    draw_play_frame();
    platform->present();
}

std::pair<StackArray, CoordArray> new_game() {
    // GameState's defaults are a new game's values: empty scene and button table, black to move,
    // mode "both", two moves, no overlay, buttons unlocked.
    state = GameState{};
    auto grid = init_grid();
    state.images.put(BACKGROUND_KEY, assets.BACKGROUND);
    init_buttons();
    return grid;
}

Position last_press_at() {
    return last_press;
}

std::string handle_press(const Event& press, StackArray& stack_array, const CoordArray& coord_array,
                         bool quietly) {
    // The rules read the pointer; while they do, it stays where this press was made.
    const Moment before = moment_of(stack_array);
    platform->hold_pointer(press.at);
    const Position at = platform->pointer_position();
    last_press = at;
    click(stack_array, coord_array);
    check_win(stack_array);
    platform->hold_pointer(std::nullopt);
    const Moment after = moment_of(stack_array);
    std::string action = describe_action(before, after, at);
    if (!quietly) {
        platform->announce(action + ". " + describe_standing(after), !state.run);
    }
    return action;
}

bool handle_key(Key key, bool may_press, StackArray& stack_array, const CoordArray& coord_array,
                Autoplayer* autoplayer) {
    if (!game_key(key)) {
        return false;
    }
    // The first key only shows where the ring is: nothing is pressed that the player cannot see.
    if (!focus.shown) {
        focus.shown = true;
        platform->say(describe_focus(moment_of(stack_array), focus));
        return false;
    }
    if (key == Key::enter || key == Key::space) {
        const Event press(EventKind::mouse_press, focus_point(focus));
        if (!may_press) {
            platform->say(describe_out_of_turn(moment_of(stack_array)));
            return false;
        }
        if (!(autoplayer && autoplayer->take_press(press, stack_array, coord_array))) {
            handle_press(press, stack_array, coord_array);
            return true;
        }
        return false;
    }
    move_focus(focus, key);
    platform->say(describe_focus(moment_of(stack_array), focus));
    return false;
}

Outcome play(Autoplayer* autoplayer, const Clock& clock, const Layers& layers) {
    auto [stack_array, coord_array] = new_game();
    // A new game's ring starts on the board where the first key puts it, whatever it surrounded
    // at the end of the last one: the button there (End turn, say) would otherwise be pressed by
    // the next Enter without a word.
    focus.row = 0;
    focus.column = 0;
    // What the other player's turn did, told in one go once it ends (tells_turn_whole).
    std::vector<std::string> turn_told;
    for (Layer* layer : layers) {
        layer->begin(stack_array);
    }
    const auto pressed = [&layers] {
        for (Layer* layer : layers) {
            layer->after_press();
        }
    };
    const auto show = [&layers] {
        draw_play_frame();
        draw_layers(layers);
        platform->present();
    };

    // Play. The loop sleeps in the platform until something happens, then handles the whole batch
    // and draws once: a frame can only change after an event. An autoplayer on its turn shortens
    // the sleep to the moment of its next press and makes that press after the batch.
    show();
    while (state.run) {
        const int timeout = autoplayer ? autoplayer->wait_ms() : WAIT_FOREVER;
        for (const Event& event : platform->fetch_events(timeout)) {
            if (event.kind == EventKind::quit) {
                return Outcome::closed;
            }
            if ((event.kind == EventKind::mouse_press || event.kind == EventKind::key) &&
                taken(layers, event)) {
                continue;
            }
            const bool persons_turn = !(autoplayer && autoplayer->has_turn());
            if (event.kind == EventKind::mouse_press && persons_turn) {
                if (!(autoplayer && autoplayer->take_press(event, stack_array, coord_array))) {
                    handle_press(event, stack_array, coord_array);
                    pressed();
                }
            } else if (event.kind == EventKind::mouse_press) {
                platform->say(describe_out_of_turn(moment_of(stack_array)));
            } else if (event.kind == EventKind::key && event.key == Key::letter &&
                       event.letter == 'b') {
                platform->say(describe_board(moment_of(stack_array)));
            } else if (event.kind == EventKind::key &&
                       handle_key(event.key, persons_turn, stack_array, coord_array, autoplayer)) {
                pressed();
            }
        }
        if (autoplayer && state.run) {
            if (const auto at = autoplayer->press_due(stack_array, coord_array)) {
                const bool mover_black = state.x_turn;
                const bool whole = autoplayer->tells_turn_whole();
                turn_told.push_back(handle_press(Event(EventKind::mouse_press, at), stack_array,
                                                 coord_array, whole));
                pressed();
                if (!whole) {
                    turn_told.clear();
                } else if (!autoplayer->has_turn() || !state.run) {
                    platform->announce(
                        describe_turn(mover_black, turn_told, moment_of(stack_array)), !state.run);
                    turn_told.clear();
                }
            }
        }
        show();
    }

    // End screen: the winner's picture over the last frame until a press or Enter, once it has
    // been shown for END_SCREEN_WAIT, or a close. The frame under it is drawn afresh each time:
    // stacking a translucent picture on its own earlier copies would slowly turn it opaque and
    // hide the winning line.
    const auto shown = clock();
    for (;;) {
        if (autoplayer && autoplayer->end_screen_done()) {
            return Outcome::replaced;
        }
        draw_play_frame();
        // An online game ended without a line (a draw agreed) has no winner's picture.
        if (state.winImage) {
            draw_centred(*state.winImage, {center_x, center_y});
        }
        draw_layers(layers);
        platform->present();
        for (const Event& event :
             platform->fetch_events(autoplayer ? autoplayer->end_screen_wait_ms() : WAIT_FOREVER)) {
            if (event.kind == EventKind::quit) {
                return Outcome::closed;
            }
            if ((event.kind == EventKind::mouse_press || event.kind == EventKind::key) &&
                taken(layers, event)) {
                continue;
            }
            const bool ends = event.kind == EventKind::mouse_press ||
                              (event.kind == EventKind::key && event.key == Key::enter);
            if (ends && clock() - shown >= END_SCREEN_WAIT) {
                return Outcome::dismissed;
            }
        }
    }
}

int main(Autoplayer* autoplayer, const Clock& clock, const Layers& layers) {
    play(autoplayer, clock, layers);
    platform->shut_down();
    return 0;
}

}  // namespace quillane
