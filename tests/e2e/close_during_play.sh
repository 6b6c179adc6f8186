# A close request from the window manager in the middle of a turn ends the game at once with
# status 0, its window gone, whatever is on the board.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game

place 1 2 black
press_cell 2 2 3 # a red stone, then two presses too many
put 2 2 red
OVERLAY=1
expect_frame before-close

close_window
expect_exit 0
[ ! -s "$E2E_OUT/stdout" ] || fail "printed: $(cat "$E2E_OUT/stdout")"
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
