# quillane | head -c 1: the reader of standard output goes away after the first byte, and the game
# plays on, button presses and all, then closes with status 0.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
pipe=$E2E_OUT/stdout-pipe
mkfifo "$pipe"
head -c 1 <"$pipe" >"$E2E_OUT/head" &
head_pid=$!
xvfb_track "$head_pid"
(exec "$QUILLANE") >"$pipe" 2>"$E2E_OUT/stderr" &
GAME_PID=$!
xvfb_track "$GAME_PID"
GAME_WIN=$(wait_for_window "$GAME_TITLE" "$E2E_PATIENCE") || fail "the game's window did not appear"
expect_frame first-frame

# The first press's line ends the reader.
press_end_turn
MOVER=White
expect_frame white-to-move
wait "$head_pid" || true
[ "$(cat "$E2E_OUT/head")" = "(" ] || fail "the reader got: $(cat "$E2E_OUT/head")"

# Every press from now on writes to a pipe nobody reads.
press_end_turn
MOVER=Black
expect_frame black-to-move
press_neutral
press_cell 0 0
put 0 0 red
expect_frame red-placed
press_end_turn
OVERLAY=0 MOVER=White
expect_frame white-to-move-again
press_cell 3 3
put 3 3 white
expect_frame white-placed

close_window
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
