# The game played with the keyboard: the arrows move a ring over the cells and buttons, Enter and
# Space press what it surrounds, through the same rules as the mouse; the mouse still works.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game
focus_game

# The first key shows the ring on the top-left cell without moving it; Enter places a stone there.
xdotool key Down || fail "cannot type"
xdotool key Return || fail "cannot type"
put 0 0 black
sleep 0.3
shot="$E2E_OUT/stone-by-key.png"
quick_screenshot "$GAME_WIN" "$shot"
expect_pixel "$shot" "${CELL_X[0]}" "${CELL_Y[0]}" "$(pixels images/BlackGoStone.png "50,50")" \
  "black stone placed on the top-left cell"
expect_pixel "$shot" "${CELL_X[0]}" $((CELL_Y[0] - CELL_RADIUS + 4)) "$RING" "the ring around the top-left cell"

# Right twice, Space: a red stone on the third cell of the top row.
xdotool key Right Right space || fail "cannot type"
put 0 2 red
sleep 0.3
shot="$E2E_OUT/red-by-key.png"
quick_screenshot "$GAME_WIN" "$shot"
expect_pixel "$shot" "${CELL_X[2]}" "${CELL_Y[0]}" "$(pixels images/RedGoStone.png "50,50")" \
  "red stone on the top row's third cell"

# Left from the first column goes to the panel, onto the button of the same row: the colour
# button; three times down is End turn, which Enter presses.
xdotool key Left Left Left Down Down Down Return || fail "cannot type"
expect_console "$(button_line "$END_TURN_TOP")" "end turn"
sleep 0.3
shot="$E2E_OUT/end-turn-by-key.png"
quick_screenshot "$GAME_WIN" "$shot"
expect_pixel "$shot" $((BUTTON_LEFT + BUTTON_WIDTH / 2)) $((END_TURN_TOP - 3)) "$RING" "the ring around End turn"

# The mouse still plays: white's stone on the bottom-right cell.
MOVER=White
press_cell 3 3
put 3 3 white
sleep 0.3
shot="$E2E_OUT/mouse-after-keys.png"
quick_screenshot "$GAME_WIN" "$shot"
expect_pixel "$shot" "${CELL_X[3]}" "${CELL_Y[3]}" "$(pixels images/WhiteGoStone.png "50,50")" \
  "white stone placed with the mouse"

close_window
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
