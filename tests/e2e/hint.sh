# Hints in a real window: H shows a stroke through the line the other side could win, rings around
# what would stop it and the words, and prints them, pressing nothing; the next press takes it away.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game
focus_game

# Black: two stones in the top row, the colour button between them, then End turn.
place 0 0 black
press_colour
expect_console "$(button_line "$COLOUR_TOP")" both
place 0 1 black
end_turn

# H: the hint on the console and in the window.
xdotool key h || fail "cannot type"
expect_console "hint: Black can win next turn on row 1. To stop it: put a white stone on a1, then press End turn."
sleep 0.3
shot="$E2E_OUT/hint.png"
quick_screenshot "$GAME_WIN" "$shot"
expect_pixel "$shot" $(((CELL_X[0] + CELL_X[1]) / 2)) "${CELL_Y[0]}" "200,30,30" "the stroke through row 1"
expect_pixel "$shot" $((CELL_X[0] - CELL_RADIUS + 10)) $((CELL_Y[0] + 20)) "30,140,60" "the ring around a1"
expect_pixel "$shot" $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((END_TURN_TOP - 6)) "30,140,60" \
  "the ring around End turn"
[ "$(pixels "$shot" "100,12")" != "$TAN" ] || fail "no panel of words above the buttons"

# Nothing was pressed: White's stone on a1 is the next press, and the frame is the game's own.
place 0 0 white
close_window
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
