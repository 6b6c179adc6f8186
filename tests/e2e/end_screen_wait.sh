# The end screen stays for a moment whatever is pressed: a press that follows the winning one at
# once (a double click, a press meant for the board) leaves the result on the screen. After the
# wait, keys other than Enter still do nothing, and Enter ends the game as a press does.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game

place 0 0 black
end_turn
end_turn
place 0 1 black
end_turn
end_turn
place 0 2 black
end_turn
end_turn

# The winning press on the last cell of row 0 and, straight after it, a press on the empty panel.
xdotool mousemove --window "$GAME_WIN" "${CELL_X[3]}" "${CELL_Y[0]}" click 1 \
  mousemove --window "$GAME_WIN" $((BUTTON_LEFT + BUTTON_WIDTH / 2)) 20 click 1 ||
  fail "cannot press"
put 0 3 black
WINNER=Black
expect_frame black-wins
[ "$(ps -o stat= -p "$GAME_PID" | cut -c1)" != Z ] || fail "the second press ended the game"

sleep "$(awk "BEGIN { print $END_SCREEN_WAIT_MS / 1000 + 0.1 }")"
focus_game
xdotool key Escape space Right Tab a || fail "cannot type"
sleep 0.3
expect_frame still-black-wins
xdotool key Return || fail "cannot press Enter"
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
