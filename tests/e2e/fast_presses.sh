# Presses in quick succession at one spot are all handled, in order, none lost or doubled.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game

# Fifty presses on End turn, 5 ms apart: fifty rectangles and fifty "end turn", and an even
# number of flips leaves Black to move.
press_end_turn 50 5
pairs=()
for _ in $(seq 50); do pairs+=("$(button_line "$END_TURN_TOP")" "end turn"); done
expect_console "${pairs[@]}"
expect_frame after-50-end-turns
[ "$(grep -c '^end turn$' "$E2E_OUT/stdout")" = 50 ] || fail "not 50 end turns"

# Three quick presses on one cell: Black's stone, a red one on top of it, then out of moves.
press_cell 1 1 3 5
put 1 1 black
put 1 1 red
OVERLAY=1
expect_frame three-presses-on-a-cell

# Forty-nine quick presses on End turn more: an odd number, so White is to move.
press_end_turn 49 5
pairs=()
for _ in $(seq 49); do pairs+=("$(button_line "$END_TURN_TOP")" "end turn"); done
expect_console "${pairs[@]}"
OVERLAY=0 MOVER=White
expect_frame after-99-end-turns

# Twenty quick presses on Remove 2 tops: the first picks the mode, the rest find it locked.
press_remove 20 5
lines=("$(button_line "$REMOVE_TOP")" remove)
for _ in $(seq 19); do lines+=("$(button_line "$REMOVE_TOP")"); done
expect_console "${lines[@]}"
# Then two quick presses on the covered cell take off the red and the black.
press_cell 1 1 2 5
take 1 1
take 1 1
expect_frame two-removals

close_window
expect_exit 0
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
