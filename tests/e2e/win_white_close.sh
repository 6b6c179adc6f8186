# White wins the rising diagonal; the end screen is then closed the way a window manager closes a
# window, which ends the game with status 0 just as a press does.
set -euo pipefail
. "$(dirname "$0")/quillane.sh"

start_xvfb
start_game

place 3 3 black
end_turn
place 0 3 white
end_turn
place 1 3 black
end_turn
place 1 2 white
place 2 2 red
end_turn
place 2 3 black
end_turn
place 2 1 white
end_turn
place 3 1 black
end_turn

press_cell 3 0
put 3 0 white
WINNER=White
expect_frame white-wins

close_window
expect_exit 0
expected=$(for _ in 1 2 3 4 5 6 7; do printf '(25, 425, 200, 50)\nend turn\n'; done)
[ "$(cat "$E2E_OUT/stdout")" = "$expected" ] || {
  diff <(echo "$expected") "$E2E_OUT/stdout" >&2
  fail "console differs (< expected, > printed)"
}
[ ! -s "$E2E_OUT/stderr" ] || fail "standard error: $(cat "$E2E_OUT/stderr")"
